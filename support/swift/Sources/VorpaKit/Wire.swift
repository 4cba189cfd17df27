/// The bytes of one message to the program: values back to back, little-endian, without tags;
/// the descriptors (`VorpaType`) give them their meaning. Its numbers are written inline in the
/// generated functions: a call of a few numbers costs little more than its C entry point.
public struct VorpaWriter {
    /// The bytes written so far.
    public var bytes: [UInt8] { written }
    @usableFromInline var written: [UInt8] = []
    /// Whether the program takes over the handles and callbacks that the message names (an
    /// answer) or only borrows them for one call (the arguments of a call).
    let taken: Bool
    /// The callbacks made for a borrowing message, given up when its call has ended.
    @usableFromInline var lent: [UInt64] = []
    /// The program the message goes to: it calls the Swift functions in it.
    let program: VorpaProgram?

    @usableFromInline
    init(taken: Bool, program: VorpaProgram?) {
        self.taken = taken
        self.program = program
    }

    /// Gives up the callbacks made for the message, once its call has ended.
    @usableFromInline
    func giveBackLent() {
        for callback in lent {
            VorpaHost.release(callback)
        }
    }

    @inlinable
    public mutating func u8(_ v: UInt8) {
        written.append(v)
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
        written.append(contentsOf: data)
    }

    @inlinable
    mutating func little<I: FixedWidthInteger>(_ v: I) {
        var rest = v
        for _ in 0..<MemoryLayout<I>.size {
            written.append(UInt8(truncatingIfNeeded: rest))
            rest >>= 8
        }
    }
}

/// Reads one message from the program, with the checks and the messages of the runtime's own
/// reader.
public struct VorpaReader {
    let bytes: [UInt8]
    var position = 0
    /// The program that wrote the message: the Lean functions in it are called through it.
    let program: VorpaProgram?

    @usableFromInline
    init(_ bytes: [UInt8], program: VorpaProgram?) {
        self.bytes = bytes
        self.program = program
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
        guard n <= bytes.count - position else { throw short(n) }
        position += n
        return Array(bytes[(position - n)..<position])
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
        let v = bytes.withUnsafeBytes { $0.loadUnaligned(fromByteOffset: position, as: I.self) }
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
