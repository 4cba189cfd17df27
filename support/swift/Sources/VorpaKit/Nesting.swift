/// Values that nest without bound (a value of a recursive type, and the options, lists, arrays,
/// pairs and `VorpaExcept`s around one) are written and read by one loop over an explicit stack,
/// not by recursion: a thread's stack holds a few thousand levels, real data many more.
///
/// A deep descriptor (`VorpaType(expr:write:read:)`) writes a value's own bytes and gives the
/// parts that follow (`VorpaPart`), and reads a value's own bytes and gives the descriptors of
/// its parts with the function that makes the value of them (`VorpaReading`). Parts that are not
/// deep are written and read directly: their nesting is bounded by their type.
public enum VorpaNesting {
    /// How deeply values may nest, both ways; each value of a deep descriptor is a level. A
    /// deeper value, or a cyclic one (whose writing would never end), is refused.
    public static let maxDepth = 1 << 20

    static func tooDeep() -> VorpaMalformed {
        var refused = VorpaMalformed("a value nested more than \(maxDepth) levels deep, or a cyclic one")
        // A place a million steps long would say nothing.
        refused.placeless = true
        return refused
    }
}

/// A descriptor with its type erased, as a part of a deep value names it.
public struct VorpaCoder: @unchecked Sendable {
    let erased: any ErasedCoding

    public init<T>(_ t: VorpaType<T>) {
        erased = t
    }
}

/// What the loop asks of a descriptor whose type it does not know.
protocol ErasedCoding {
    var deep: Bool { get }
    func encodeAny(_ w: inout VorpaWriter, _ v: Any) throws
    func decodeAny(_ r: inout VorpaReader) throws -> Any
    func writeAny(_ w: inout VorpaWriter, _ v: Any) throws -> [VorpaPart]
    func readAny(_ r: inout VorpaReader) throws -> VorpaReading<Any>
}

extension VorpaType: ErasedCoding {
    func encodeAny(_ w: inout VorpaWriter, _ v: Any) throws {
        try encode(&w, v as! T)
    }

    func decodeAny(_ r: inout VorpaReader) throws -> Any {
        try decode(&r)
    }

    func writeAny(_ w: inout VorpaWriter, _ v: Any) throws -> [VorpaPart] {
        try coders.write!(&w, v as! T)
    }

    func readAny(_ r: inout VorpaReader) throws -> VorpaReading<Any> {
        let reading = try coders.read!(&r)
        return VorpaReading<Any>(reading.parts) { values in try reading.make(&values) }
    }
}

/// A part of a value, written after the value's own bytes: its descriptor, the part itself, and
/// the step that names its place in the value (`.left`, `[3]`).
public struct VorpaPart {
    let coder: VorpaCoder
    let value: Any
    let step: String

    public init<T>(_ t: VorpaType<T>, _ value: T, at step: String) {
        coder = VorpaCoder(t)
        self.value = value
        self.step = step
    }
}

/// The parts of a value still to be read, in order, and the function that makes the value of
/// them once they are.
public struct VorpaReading<T> {
    let parts: [VorpaCoder]
    let make: (inout VorpaValues) throws -> T

    public init(_ parts: [VorpaCoder], make: @escaping (inout VorpaValues) throws -> T) {
        self.parts = parts
        self.make = make
    }
}

/// The parts read of one value, taken in order by the function that makes it.
public struct VorpaValues {
    var values: [Any] = []
    var taken = 0

    /// The next part.
    public mutating func next<T>() -> T {
        taken += 1
        return values[taken - 1] as! T
    }
}

extension VorpaType {
    /// Writes `v` by its parts: one level at a time, each below the one that holds it.
    func encodeDeep(_ w: inout VorpaWriter, _ v: T, _ write: (inout VorpaWriter, T) throws -> [VorpaPart])
        throws
    {
        // One frame per level open: its parts and how many of them were begun.
        var frames: [(parts: [VorpaPart], begun: Int)] = [(try write(&w, v), 0)]
        while let top = frames.indices.last {
            let begun = frames[top].begun
            if begun == frames[top].parts.count {
                frames.removeLast()
                continue
            }
            frames[top].begun += 1
            let part = frames[top].parts[begun]
            do {
                let coder = part.coder.erased
                if coder.deep {
                    if frames.count >= VorpaNesting.maxDepth {
                        throw VorpaNesting.tooDeep()
                    }
                    frames.append((try coder.writeAny(&w, part.value), 0))
                } else {
                    try coder.encodeAny(&w, part.value)
                }
            } catch {
                // The refused part lies at the steps of the parts begun, innermost first.
                var refused = error
                for frame in frames.reversed() where frame.begun > 0 {
                    refused = VorpaMalformed.at(refused, frame.parts[frame.begun - 1].step)
                }
                throw refused
            }
        }
    }

    /// Reads a value by its parts: each level's value is made once its parts are read.
    func decodeDeep(_ r: inout VorpaReader, _ read: (inout VorpaReader) throws -> VorpaReading<T>)
        throws -> T
    {
        let root = try read(&r)
        // The root's own maker is root.make, of type T; its frame's is never called.
        let rootFrame: VorpaReading<Any> = VorpaReading(root.parts) { _ in root }
        var frames = [(reading: rootFrame, values: VorpaValues())]
        while true {
            let top = frames.count - 1
            let count = frames[top].values.values.count
            if count < frames[top].reading.parts.count {
                let coder = frames[top].reading.parts[count].erased
                if coder.deep {
                    if frames.count >= VorpaNesting.maxDepth {
                        throw VorpaNesting.tooDeep()
                    }
                    frames.append((try coder.readAny(&r), VorpaValues()))
                } else {
                    frames[top].values.values.append(try coder.decodeAny(&r))
                }
                continue
            }
            let frame = frames.removeLast()
            var values = frame.values
            if frames.isEmpty {
                return try root.make(&values)
            }
            let made = try frame.reading.make(&values)
            frames[top - 1].values.values.append(made)
        }
    }
}
