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
        if text.isEmpty {
            return nil
        }
        var bytes: [UInt8] = []
        for digit in text.utf8 {
            guard digit >= 48, digit <= 57 else { return nil }
            // bytes = bytes * 10 + digit
            var carry = UInt32(digit - 48)
            for i in 0..<bytes.count {
                let x = UInt32(bytes[i]) * 10 + carry
                bytes[i] = UInt8(truncatingIfNeeded: x)
                carry = x >> 8
            }
            if carry != 0 {
                bytes.append(UInt8(carry))
            }
        }
        self.init(bytes: bytes)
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
        if bytes.isEmpty {
            return "0"
        }
        var rest = bytes
        var digits: [UInt8] = []
        while !rest.isEmpty {
            // rest = rest / 10, from the most significant byte; the remainder is the next digit.
            var remainder: UInt32 = 0
            for i in stride(from: rest.count - 1, through: 0, by: -1) {
                let x = remainder << 8 | UInt32(rest[i])
                rest[i] = UInt8(x / 10)
                remainder = x % 10
            }
            digits.append(UInt8(remainder) + 48)
            while rest.last == 0 {
                rest.removeLast()
            }
        }
        return String(decoding: digits.reversed(), as: UTF8.self)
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
