/// The bytes of one message to the program: values back to back, little-endian, without tags;
/// the descriptors (`VorpaType`) give them their meaning.
public struct VorpaWriter {
    /// The bytes written so far.
    public private(set) var bytes: [UInt8] = []
    /// Whether the program takes over the handles and callbacks that the message names (an
    /// answer) or only borrows them for one call (the arguments of a call).
    let taken: Bool
    /// The callbacks made for a borrowing message, given up when its call has ended.
    var lent: [UInt64] = []
    /// The program the message goes to: it calls the Swift functions in it.
    let program: VorpaProgram?

    init(taken: Bool, program: VorpaProgram?) {
        self.taken = taken
        self.program = program
    }

    public mutating func u8(_ v: UInt8) {
        bytes.append(v)
    }

    public mutating func u16(_ v: UInt16) {
        little(UInt64(v), width: 2)
    }

    public mutating func u32(_ v: UInt32) {
        little(UInt64(v), width: 4)
    }

    public mutating func u64(_ v: UInt64) {
        little(v, width: 8)
    }

    /// A count or a byte length, which the wire format holds in 32 bits.
    public mutating func length(_ n: Int) throws {
        guard n >= 0, n <= Int(UInt32.max) else {
            throw VorpaMalformed("a value exceeds the wire format's 2^32 length limit")
        }
        u32(UInt32(n))
    }

    public mutating func raw(_ data: [UInt8]) {
        bytes.append(contentsOf: data)
    }

    private mutating func little(_ v: UInt64, width: Int) {
        for i in 0..<width {
            bytes.append(UInt8(truncatingIfNeeded: v >> (8 * i)))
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
        try UInt16(truncatingIfNeeded: little(2))
    }

    public mutating func u32() throws -> UInt32 {
        try UInt32(truncatingIfNeeded: little(4))
    }

    public mutating func u64() throws -> UInt64 {
        try little(8)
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

    private mutating func little(_ width: Int) throws -> UInt64 {
        guard width <= bytes.count - position else { throw short(width) }
        var v: UInt64 = 0
        for i in 0..<width {
            v |= UInt64(bytes[position + i]) << (8 * i)
        }
        position += width
        return v
    }
}

/// The values of a fixed size, which no call refuses: their descriptors write them so, and a
/// generated function writes such an argument straight, with no descriptor between.
extension VorpaWriter {
    public mutating func write(_ v: Bool) { u8(v ? 1 : 0) }
    public mutating func write(_ v: UInt8) { u8(v) }
    public mutating func write(_ v: UInt16) { u16(v) }
    public mutating func write(_ v: UInt32) { u32(v) }
    public mutating func write(_ v: UInt64) { u64(v) }
    public mutating func write(_ v: Int8) { u8(UInt8(bitPattern: v)) }
    public mutating func write(_ v: Int16) { u16(UInt16(bitPattern: v)) }
    public mutating func write(_ v: Int32) { u32(UInt32(bitPattern: v)) }
    public mutating func write(_ v: Int64) { u64(UInt64(bitPattern: v)) }
    public mutating func write(_ v: Double) { u64(v.bitPattern) }
    public mutating func write(_ v: Float) { u32(v.bitPattern) }
    public mutating func write(_ v: Unicode.Scalar) { u32(v.value) }
}
