/// Lean's Nat: a natural number of any size.
public struct VorpaNat: Hashable, Sendable, CustomStringConvertible, ExpressibleByIntegerLiteral {
    /// The magnitude, least significant byte first, without zero bytes at its end (zero has
    /// none): the form in which the wire carries it.
    public let bytes: [UInt8]

    public init(bytes: [UInt8]) {
        var trimmed = bytes
        while trimmed.last == 0 {
            trimmed.removeLast()
        }
        self.bytes = trimmed
    }

    public init(_ value: UInt64) {
        var bytes: [UInt8] = []
        var rest = value
        while rest != 0 {
            bytes.append(UInt8(truncatingIfNeeded: rest))
            rest >>= 8
        }
        self.bytes = bytes
    }

    public init(integerLiteral value: UInt64) {
        self.init(value)
    }

    /// The number written in decimal digits; nil for any other text.
    public init?(_ text: String) {
        guard let bytes = DecimalText.magnitude(ofDigits: text) else { return nil }
        self.bytes = bytes
    }

    /// The number as a UInt64; nil when it does not fit.
    public var uint64: UInt64? {
        if bytes.count > 8 {
            return nil
        }
        var value: UInt64 = 0
        for (i, byte) in bytes.enumerated() {
            value |= UInt64(byte) << (8 * i)
        }
        return value
    }

    /// The decimal digits.
    public var description: String {
        if let small = uint64 {
            return String(small)
        }
        return DecimalText.digits(ofMagnitude: bytes)
    }
}

/// Lean's Int: an integer of any size, a sign and a magnitude. Zero is never negative.
public struct VorpaInt: Hashable, Sendable, CustomStringConvertible, ExpressibleByIntegerLiteral {
    public let negative: Bool
    public let magnitude: VorpaNat

    public init(negative: Bool, magnitude: VorpaNat) {
        self.negative = negative && !magnitude.bytes.isEmpty
        self.magnitude = magnitude
    }

    public init(_ value: Int64) {
        self.init(negative: value < 0, magnitude: VorpaNat(value.magnitude))
    }

    public init(integerLiteral value: Int64) {
        self.init(value)
    }

    /// The number written in decimal digits after an optional "-"; nil for any other text.
    public init?(_ text: String) {
        let negative = text.hasPrefix("-")
        guard let magnitude = VorpaNat(String(text.dropFirst(negative ? 1 : 0))) else {
            return nil
        }
        self.init(negative: negative, magnitude: magnitude)
    }

    public var description: String {
        negative ? "-" + magnitude.description : magnitude.description
    }
}
