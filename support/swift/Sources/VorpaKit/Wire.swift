/// The bytes of one message to the program: values back to back, little-endian, without tags;
/// the descriptors (`VorpaType`) give them their meaning. The arguments of a call go first into
/// a small buffer on the caller's stack, and into an array only when they outgrow it: a call of
/// a few numbers allocates nothing for its input.
public struct VorpaWriter {
    /// The bytes written so far.
    public var bytes: [UInt8] {
        front == nil ? written : Array(frontBytes)
    }
    /// The bytes, once they have left the caller's buffer or when there was none.
    @usableFromInline var written: [UInt8] = []
    /// The caller's buffer, while the bytes fit in it.
    @usableFromInline var front: UnsafeMutableRawBufferPointer?
    @usableFromInline var frontCount = 0
    /// Whether the program takes over the handles and callbacks that the message names (an
    /// answer) or only borrows them for one call (the arguments of a call).
    @usableFromInline let taken: Bool
    /// The callbacks made for a borrowing message, given up when its call has ended.
    @usableFromInline var lent: [UInt64] = []
    /// The program the message goes to: it calls the Swift functions in it.
    @usableFromInline let program: VorpaProgram?
    /// The instances that the handles written at a polymorphic function's type parameters give,
    /// when the message is a call of one. The call keeps them alive; not counting the reference
    /// here keeps the writer of every other call as cheap as it was.
    @usableFromInline unowned(unsafe) var instances: VorpaInstances?

    @inlinable
    init(taken: Bool, program: VorpaProgram?, front: UnsafeMutableRawBufferPointer? = nil) {
        self.taken = taken
        self.program = program
        self.front = front
    }

    /// Gives up the callbacks made for the message, once its call has ended.
    @usableFromInline
    func giveBackLent() {
        for callback in lent {
            VorpaHost.release(callback)
        }
    }

    /// Notes a handle of Lean type `leanType` written where a polymorphic function takes an
    /// instance of `family`.
    func noteInstance(_ family: String, _ leanType: String?) {
        instances?.note(family, leanType)
    }

    /// Calls `body` with the bytes written, where they lie.
    @inlinable
    func withBytes<R>(_ body: (UnsafeBufferPointer<UInt8>) throws -> R) rethrows -> R {
        guard front != nil else { return try written.withUnsafeBufferPointer(body) }
        return try body(frontBytes)
    }

    /// The bytes in the caller's buffer, which holds bytes only.
    @inlinable
    var frontBytes: UnsafeBufferPointer<UInt8> {
        UnsafeBufferPointer(start: front?.baseAddress?.assumingMemoryBound(to: UInt8.self), count: frontCount)
    }

    @inlinable
    public mutating func u8(_ v: UInt8) {
        little(v)
    }

    @inlinable
    public mutating func u16(_ v: UInt16) {
        little(v)
    }

    @inlinable
    public mutating func u32(_ v: UInt32) {
        little(v)
    }

    @inlinable
    public mutating func u64(_ v: UInt64) {
        little(v)
    }

    /// A count or a byte length, which the wire format holds in 32 bits.
    public mutating func length(_ n: Int) throws {
        guard n >= 0, n <= Int(UInt32.max) else {
            throw VorpaMalformed("a value exceeds the wire format's 2^32 length limit")
        }
        u32(UInt32(n))
    }

    @inlinable
    public mutating func raw(_ data: [UInt8]) {
        data.withUnsafeBufferPointer { raw($0) }
    }

    @inlinable
    mutating func raw(_ data: UnsafeBufferPointer<UInt8>) {
        if let front = front {
            if data.count <= front.count - frontCount {
                UnsafeMutableRawBufferPointer(rebasing: front[frontCount...]).copyMemory(from: UnsafeRawBufferPointer(data))
                frontCount += data.count
                return
            }
            spill()
        }
        written.append(contentsOf: data)
    }

    @inlinable @inline(__always)
    mutating func little<I: FixedWidthInteger>(_ v: I) {
        let width = MemoryLayout<I>.size
        if let front = front {
            if width <= front.count - frontCount {
                front.storeBytes(of: v.littleEndian, toByteOffset: frontCount, as: I.self)
                frontCount += width
                return
            }
            spill()
        }
        withUnsafeBytes(of: v.littleEndian) { written.append(contentsOf: $0) }
    }

    /// Moves the bytes out of the caller's buffer, which they outgrew.
    @usableFromInline
    mutating func spill() {
        if let front = front {
            written.reserveCapacity(2 * front.count)
            written.append(contentsOf: front.prefix(frontCount))
        }
        front = nil
    }
}

/// By opaque type, the Lean type of the handles that a call wrote where a polymorphic function
/// takes an instance of it: the handles that the call gives back there have it. Handles of two
/// instances there (two type parameters, a Thunk Nat and a Thunk String) leave it not known.
@usableFromInline
final class VorpaInstances {
    /// "" where the handles disagree or one's Lean type is not known.
    private var leanTypes: [String: String] = [:]

    @usableFromInline
    init() {}

    func note(_ family: String, _ leanType: String?) {
        switch leanTypes[family] {
        case nil:
            leanTypes[family] = leanType ?? ""
        case let seen? where seen != leanType:
            leanTypes[family] = ""
        default:
            break
        }
    }

    func leanType(_ family: String) -> String? {
        guard let leanType = leanTypes[family], !leanType.isEmpty else { return nil }
        return leanType
    }
}

/// Reads one message from the program, with the checks and the messages of the runtime's own
/// reader. It reads the message where it lies, the runtime's own buffer for a call's output, so
/// it lives only while its message does: a reader is made for one scope and never kept.
public struct VorpaReader {
    let bytes: UnsafeBufferPointer<UInt8>
    var position = 0
    /// The program that wrote the message: the Lean functions in it are called through it.
    let program: VorpaProgram?
    /// The instances of the call's message (`VorpaWriter.instances`) that this one answers,
    /// kept alive by the call, as the writer's are.
    @usableFromInline unowned(unsafe) var instances: VorpaInstances?

    @usableFromInline
    init(_ bytes: UnsafeBufferPointer<UInt8>, program: VorpaProgram?) {
        self.bytes = bytes
        self.program = program
    }

    /// Reads `bytes` with `body`, which must not keep the reader.
    static func reading<R>(
        _ bytes: [UInt8], program: VorpaProgram?, instances: VorpaInstances? = nil,
        _ body: (inout VorpaReader) throws -> R
    ) rethrows -> R {
        try bytes.withUnsafeBufferPointer { buffer in
            var r = VorpaReader(buffer, program: program)
            r.instances = instances
            return try body(&r)
        }
    }

    /// The Lean type of a handle read where the call took an instance of `family`, if known.
    func instance(_ family: String) -> String? {
        instances?.leanType(family)
    }

    public mutating func u8() throws -> UInt8 {
        guard position < bytes.count else { throw short(1) }
        position += 1
        return bytes[position - 1]
    }

    public mutating func u16() throws -> UInt16 {
        try little()
    }

    public mutating func u32() throws -> UInt32 {
        try little()
    }

    public mutating func u64() throws -> UInt64 {
        try little()
    }

    /// A count of elements that take at least `minSize` bytes each, refused when the rest of
    /// the message cannot hold them; any count of elements of no bytes (`minSize` 0).
    public mutating func length(_ minSize: Int) throws -> Int {
        let n = Int(try u32())
        if n * max(minSize, 0) > bytes.count - position {
            throw VorpaMalformed("a length of \(n) exceeds the remaining wire data")
        }
        return n
    }

    /// The next `n` bytes.
    public mutating func take(_ n: Int) throws -> [UInt8] {
        Array(try span(n))
    }

    /// The next `n` bytes, where they lie in the message: they live only while it does.
    mutating func span(_ n: Int) throws -> UnsafeBufferPointer<UInt8> {
        guard n <= bytes.count - position else { throw short(n) }
        position += n
        return UnsafeBufferPointer(rebasing: bytes[(position - n)..<position])
    }

    /// Refuses bytes left after the message.
    public func finish() throws {
        let left = bytes.count - position
        if left > 0 {
            throw VorpaMalformed("\(left) unexpected bytes after the wire data")
        }
    }

    private func short(_ width: Int) -> VorpaMalformed {
        VorpaMalformed("wire data ends after \(bytes.count) bytes; \(width) more expected")
    }

    private mutating func little<I: FixedWidthInteger>() throws -> I {
        let width = MemoryLayout<I>.size
        guard width <= bytes.count - position else { throw short(width) }
        let v = UnsafeRawBufferPointer(bytes).loadUnaligned(fromByteOffset: position, as: I.self)
        position += width
        return I(littleEndian: v)
    }
}

/// The values of a fixed size, which no call refuses: their descriptors write them so, and a
/// generated function writes such an argument straight, with no descriptor between.
extension VorpaWriter {
    @inlinable public mutating func write(_ v: Bool) { u8(v ? 1 : 0) }
    @inlinable public mutating func write(_ v: UInt8) { u8(v) }
    @inlinable public mutating func write(_ v: UInt16) { u16(v) }
    @inlinable public mutating func write(_ v: UInt32) { u32(v) }
    @inlinable public mutating func write(_ v: UInt64) { u64(v) }
    @inlinable public mutating func write(_ v: Int8) { u8(UInt8(bitPattern: v)) }
    @inlinable public mutating func write(_ v: Int16) { u16(UInt16(bitPattern: v)) }
    @inlinable public mutating func write(_ v: Int32) { u32(UInt32(bitPattern: v)) }
    @inlinable public mutating func write(_ v: Int64) { u64(UInt64(bitPattern: v)) }
    @inlinable public mutating func write(_ v: Double) { u64(v.bitPattern) }
    @inlinable public mutating func write(_ v: Float) { u32(v.bitPattern) }
    @inlinable public mutating func write(_ v: Unicode.Scalar) { u32(v.value) }
}
