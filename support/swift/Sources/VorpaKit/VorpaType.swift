import Foundation

/// How the values of one Lean type cross the boundary: the wire bytes of the type expression
/// and the coders of its values. Generated packages describe their own types with it; the
/// built-in types are the members of `Vorpa`. A descriptor never changes and its coders keep no
/// state of their own, so one may be shared by every thread.
public struct VorpaType<T>: @unchecked Sendable {
    /// The type expression, as the wire carries it.
    public var expr: [UInt8] { coders.expr }
    /// The expression and the coders, in one object: a descriptor is copied into every call,
    /// and one reference costs one count where each closure would cost its own.
    let coders: VorpaCoders<T>
    /// Whether its values take no bytes on the wire (Unit, a pair of such): a count of them
    /// cannot be weighed against the bytes left.
    public var emptyForm: Bool { coders.emptyForm }

    public init(
        expr: [UInt8],
        encode: @escaping (inout VorpaWriter, T) throws -> Void,
        decode: @escaping (inout VorpaReader) throws -> T,
        emptyForm: Bool = false
    ) {
        coders = VorpaCoders(
            expr: expr, encoder: encode, decoder: decode, emptyForm: emptyForm, write: nil, read: nil)
    }

    /// A deep descriptor: the values of a recursive type, written and read by steps. `write`
    /// writes a value's own bytes and gives its parts; `read` reads them and gives the
    /// descriptors of its parts and the function that makes the value of them.
    public init(
        expr: [UInt8],
        write: @escaping (inout VorpaWriter, T) throws -> [VorpaPart],
        read: @escaping (inout VorpaReader) throws -> VorpaReading<T>,
        emptyForm: Bool = false
    ) {
        coders = VorpaCoders(
            expr: expr, encoder: { _, _ in }, decoder: { _ in fatalError("a deep descriptor is read by its steps") },
            emptyForm: emptyForm, write: write, read: read)
    }

    /// Whether its values may nest without bound, and go by steps.
    public var deep: Bool { coders.write != nil }

    public func encode(_ w: inout VorpaWriter, _ v: T) throws {
        if let write = coders.write {
            try encodeDeep(&w, v, write)
        } else {
            try coders.encoder(&w, v)
        }
    }

    public func decode(_ r: inout VorpaReader) throws -> T {
        if let read = coders.read {
            return try decodeDeep(&r, read)
        }
        return try coders.decoder(&r)
    }
}

/// The expression and the coders of a descriptor; the steps of a deep one (VorpaNesting): a
/// value's own bytes and its parts.
final class VorpaCoders<T> {
    let expr: [UInt8]
    let encoder: (inout VorpaWriter, T) throws -> Void
    let decoder: (inout VorpaReader) throws -> T
    let emptyForm: Bool
    let write: ((inout VorpaWriter, T) throws -> [VorpaPart])?
    let read: ((inout VorpaReader) throws -> VorpaReading<T>)?

    init(
        expr: [UInt8],
        encoder: @escaping (inout VorpaWriter, T) throws -> Void,
        decoder: @escaping (inout VorpaReader) throws -> T,
        emptyForm: Bool,
        write: ((inout VorpaWriter, T) throws -> [VorpaPart])?,
        read: ((inout VorpaReader) throws -> VorpaReading<T>)?
    ) {
        self.expr = expr
        self.encoder = encoder
        self.decoder = decoder
        self.emptyForm = emptyForm
        self.write = write
        self.read = read
    }
}

/// The descriptors of Lean's built-in types and the type constructors.
public enum Vorpa {
    public static let nat = VorpaType<VorpaNat>(
        expr: [0],
        encode: { w, v in try writeMagnitude(&w, v.bytes) },
        decode: { r in VorpaNat(bytes: try readMagnitude(&r)) })

    public static let int = VorpaType<VorpaInt>(
        expr: [1],
        encode: { w, v in
            w.u8(v.negative ? 1 : 0)
            try writeMagnitude(&w, v.magnitude.bytes)
        },
        decode: { r in
            let sign = try r.u8()
            let magnitude = VorpaNat(bytes: try readMagnitude(&r))
            switch sign {
            case 0:
                return VorpaInt(negative: false, magnitude: magnitude)
            case 1:
                if magnitude.bytes.isEmpty {
                    throw VorpaMalformed("negative zero is not a canonical Int")
                }
                return VorpaInt(negative: true, magnitude: magnitude)
            default:
                throw VorpaMalformed("invalid Int sign \(sign)")
            }
        })

    public static let bool = VorpaType<Bool>(
        expr: [2],
        encode: { w, v in w.write(v) },
        decode: { r in
            let byte = try r.u8()
            guard byte <= 1 else { throw VorpaMalformed("invalid Bool \(byte)") }
            return byte == 1
        })

    public static let uint8 = VorpaType<UInt8>(
        expr: [3], encode: { w, v in w.write(v) }, decode: { r in try r.u8() })
    public static let uint16 = VorpaType<UInt16>(
        expr: [4], encode: { w, v in w.write(v) }, decode: { r in try r.u16() })
    public static let uint32 = VorpaType<UInt32>(
        expr: [5], encode: { w, v in w.write(v) }, decode: { r in try r.u32() })
    public static let uint64 = VorpaType<UInt64>(
        expr: [6], encode: { w, v in w.write(v) }, decode: { r in try r.u64() })
    public static let usize = VorpaType<UInt64>(
        expr: [7], encode: { w, v in w.write(v) }, decode: { r in try r.u64() })
    public static let int8 = VorpaType<Int8>(
        expr: [8],
        encode: { w, v in w.write(v) },
        decode: { r in Int8(bitPattern: try r.u8()) })
    public static let int16 = VorpaType<Int16>(
        expr: [9],
        encode: { w, v in w.write(v) },
        decode: { r in Int16(bitPattern: try r.u16()) })
    public static let int32 = VorpaType<Int32>(
        expr: [10],
        encode: { w, v in w.write(v) },
        decode: { r in Int32(bitPattern: try r.u32()) })
    public static let int64 = VorpaType<Int64>(
        expr: [11],
        encode: { w, v in w.write(v) },
        decode: { r in Int64(bitPattern: try r.u64()) })
    public static let isize = VorpaType<Int64>(
        expr: [12],
        encode: { w, v in w.write(v) },
        decode: { r in Int64(bitPattern: try r.u64()) })
    public static let float = VorpaType<Double>(
        expr: [13],
        encode: { w, v in w.write(v) },
        decode: { r in Double(bitPattern: try r.u64()) })
    public static let float32 = VorpaType<Float>(
        expr: [14],
        encode: { w, v in w.write(v) },
        decode: { r in Float(bitPattern: try r.u32()) })

    public static let char = VorpaType<Unicode.Scalar>(
        expr: [15],
        encode: { w, v in w.write(v) },
        decode: { r in
            let code = try r.u32()
            guard let scalar = Unicode.Scalar(code) else {
                throw VorpaMalformed("0x\(String(code, radix: 16)) is not a Unicode scalar value")
            }
            return scalar
        })

    public static let string = VorpaType<String>(
        expr: [16],
        encode: { w, v in
            var v = v
            try v.withUTF8 { utf8 in
                try w.length(utf8.count)
                w.raw(utf8)
            }
        },
        decode: { r in try readString(&r) })

    public static let unit = VorpaType<VorpaUnit>(
        expr: [17], encode: { _, _ in }, decode: { _ in VorpaUnit() }, emptyForm: true)

    public static let byteArray = VorpaType<[UInt8]>(
        expr: [18],
        encode: { w, v in
            try w.length(v.count)
            w.raw(v)
        },
        decode: { r in
            let n = try r.length(1)
            return try r.take(n)
        })

    public static let floatArray = VorpaType<[Double]>(
        expr: [19],
        encode: { w, v in
            try w.length(v.count)
            for x in v {
                w.u64(x.bitPattern)
            }
        },
        decode: { r in
            let n = try r.length(8)
            var floats: [Double] = []
            floats.reserveCapacity(n)
            for _ in 0..<n {
                floats.append(Double(bitPattern: try r.u64()))
            }
            return floats
        })

    /// Opaque values whose Lean type the place does not tell (an `IO α` of a polymorphic
    /// function): see `held(_:family:)`.
    public static let opaque = held(nil)

    /// Opaque values of one Lean type (an `IO Nat` action held as a value, a function of more
    /// than 15 parameters, a `Thunk Nat`): a handle of another Lean type, or of one not known,
    /// is refused. Without a Lean type, the place is a type parameter of a polymorphic function
    /// at an instance of `family` (Lean's `Thunk`): a handle read there holds the Lean type of
    /// the handles that the call passed in such places, when they were all of one.
    public static func held(_ leanType: String?, family: String = "") -> VorpaType<VorpaOpaque> {
        guard let leanType = leanType else {
            return VorpaType<VorpaOpaque>(
                expr: [28],
                encode: { w, v in
                    w.noteInstance(family, v.leanType)
                    w.u64(try v.handle(taken: w.taken))
                },
                decode: { r in VorpaOpaque(id: try r.u64(), leanType: r.instance(family)) })
        }
        return VorpaType<VorpaOpaque>(
            expr: [28],
            encode: { w, v in
                try v.checkHeld(leanType)
                w.u64(try v.handle(taken: w.taken))
            },
            decode: { r in VorpaOpaque(id: try r.u64(), leanType: leanType) })
    }

    public static func option<T>(_ t: VorpaType<T>) -> VorpaType<T?> {
        if t.deep {
            return VorpaType<T?>(
                expr: [20] + t.expr,
                write: { w, v in
                    guard let x = v else {
                        w.u8(0)
                        return []
                    }
                    w.u8(1)
                    return [VorpaPart(t, x, at: ".some")]
                },
                read: { r in
                    let tag = try r.u8()
                    switch tag {
                    case 0:
                        return VorpaReading([]) { _ in nil }
                    case 1:
                        return VorpaReading([VorpaCoder(t)]) { values in values.next() as T }
                    default:
                        throw VorpaMalformed("invalid Option tag \(tag)")
                    }
                })
        }
        return VorpaType<T?>(
            expr: [20] + t.expr,
            encode: { w, v in
                if let x = v {
                    w.u8(1)
                    do { try t.encode(&w, x) } catch { throw VorpaMalformed.at(error, ".some") }
                } else {
                    w.u8(0)
                }
            },
            decode: { r in
                let tag = try r.u8()
                switch tag {
                case 0:
                    return nil
                case 1:
                    return try t.decode(&r)
                default:
                    throw VorpaMalformed("invalid Option tag \(tag)")
                }
            })
    }

    public static func list<T>(_ t: VorpaType<T>) -> VorpaType<[T]> {
        sequence(21, t)
    }

    public static func array<T>(_ t: VorpaType<T>) -> VorpaType<[T]> {
        sequence(22, t)
    }

    public static func pair<A, B>(_ a: VorpaType<A>, _ b: VorpaType<B>) -> VorpaType<(A, B)> {
        if a.deep || b.deep {
            return VorpaType<(A, B)>(
                expr: [23] + a.expr + b.expr,
                write: { _, v in [VorpaPart(a, v.0, at: ".0"), VorpaPart(b, v.1, at: ".1")] },
                read: { _ in
                    VorpaReading([VorpaCoder(a), VorpaCoder(b)]) { values in
                        (values.next() as A, values.next() as B)
                    }
                },
                emptyForm: a.emptyForm && b.emptyForm)
        }
        return VorpaType<(A, B)>(
            expr: [23] + a.expr + b.expr,
            encode: { w, v in
                do { try a.encode(&w, v.0) } catch { throw VorpaMalformed.at(error, ".0") }
                do { try b.encode(&w, v.1) } catch { throw VorpaMalformed.at(error, ".1") }
            },
            decode: { r in
                let first = try a.decode(&r)
                let second = try b.decode(&r)
                return (first, second)
            },
            emptyForm: a.emptyForm && b.emptyForm)
    }

    public static func except<E, V>(_ e: VorpaType<E>, _ v: VorpaType<V>)
        -> VorpaType<VorpaExcept<E, V>>
    {
        if e.deep || v.deep {
            return VorpaType<VorpaExcept<E, V>>(
                expr: [24] + e.expr + v.expr,
                write: { w, value in
                    switch value {
                    case .error(let x):
                        w.u8(0)
                        return [VorpaPart(e, x, at: ".error")]
                    case .ok(let x):
                        w.u8(1)
                        return [VorpaPart(v, x, at: ".ok")]
                    }
                },
                read: { r in
                    let tag = try r.u8()
                    switch tag {
                    case 0:
                        return VorpaReading([VorpaCoder(e)]) { values in .error(values.next()) }
                    case 1:
                        return VorpaReading([VorpaCoder(v)]) { values in .ok(values.next()) }
                    default:
                        throw VorpaMalformed("invalid Except tag \(tag)")
                    }
                })
        }
        return VorpaType<VorpaExcept<E, V>>(
            expr: [24] + e.expr + v.expr,
            encode: { w, value in
                switch value {
                case .error(let x):
                    w.u8(0)
                    do { try e.encode(&w, x) } catch { throw VorpaMalformed.at(error, ".error") }
                case .ok(let x):
                    w.u8(1)
                    do { try v.encode(&w, x) } catch { throw VorpaMalformed.at(error, ".ok") }
                }
            },
            decode: { r in
                let tag = try r.u8()
                switch tag {
                case 0:
                    return .error(try e.decode(&r))
                case 1:
                    return .ok(try v.decode(&r))
                default:
                    throw VorpaMalformed("invalid Except tag \(tag)")
                }
            })
    }

    /// The type expression of the declaration at `index` of the program's type table, applied
    /// to the type arguments' expressions.
    public static func inductiveExpr(_ index: UInt32, _ args: [UInt8]...) -> [UInt8] {
        var w = VorpaWriter(taken: false, program: nil)
        w.u8(27)
        w.u32(index)
        w.u32(UInt32(args.count))
        for arg in args {
            w.raw(arg)
        }
        return w.bytes
    }

    static func sequence<T>(_ tag: UInt8, _ t: VorpaType<T>) -> VorpaType<[T]> {
        if t.deep {
            let coder = VorpaCoder(t)
            return VorpaType<[T]>(
                expr: [tag] + t.expr,
                write: { w, v in
                    try w.length(v.count)
                    return v.enumerated().map { i, x in VorpaPart(t, x, at: "[\(i)]") }
                },
                read: { r in
                    let n = try r.length(t.emptyForm ? 0 : 1)
                    return VorpaReading(Array(repeating: coder, count: n)) { values in
                        (0..<n).map { _ in values.next() as T }
                    }
                })
        }
        return VorpaType<[T]>(
            expr: [tag] + t.expr,
            encode: { w, v in
                try w.length(v.count)
                for (i, x) in v.enumerated() {
                    do { try t.encode(&w, x) } catch { throw VorpaMalformed.at(error, "[\(i)]") }
                }
            },
            decode: { r in
                let n = try r.length(t.emptyForm ? 0 : 1)
                var items: [T] = []
                // Counts of elements of no bytes are not bounded by the message.
                items.reserveCapacity(min(n, 1 << 20))
                for _ in 0..<n {
                    items.append(try t.decode(&r))
                }
                return items
            })
    }

    static func writeMagnitude(_ w: inout VorpaWriter, _ bytes: [UInt8]) throws {
        try w.length(bytes.count)
        w.raw(bytes)
    }

    static func readMagnitude(_ r: inout VorpaReader) throws -> [UInt8] {
        let n = try r.length(1)
        let bytes = try r.take(n)
        if bytes.last == 0 {
            throw VorpaMalformed("a number's magnitude has a leading zero byte")
        }
        return bytes
    }

    /// A string outside the values, and the String values of the host's side: UTF-8 checked.
    static func readString(_ r: inout VorpaReader) throws -> String {
        let n = try r.length(1)
        let bytes = try r.span(n)
        // Decoding replaces what is not UTF-8, so the text is valid exactly when it comes out as
        // the bytes went in.
        var text = String(decoding: bytes, as: UTF8.self)
        let unchanged = text.withUTF8 { decoded in
            decoded.count == n && (n == 0 || memcmp(decoded.baseAddress!, bytes.baseAddress!, n) == 0)
        }
        guard unchanged else { throw VorpaMalformed("a string is not valid UTF-8") }
        return text
    }
}
