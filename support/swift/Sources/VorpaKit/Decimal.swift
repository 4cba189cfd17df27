/// Decimal text of magnitudes in less than quadratic time: a number is cut in two at a power of
/// the radix it is written in, each half converted alone, and the halves joined by one
/// Karatsuba multiplication by that power in the radix it is converted to. Parsing goes from
/// nine-digit limbs (radix 10^9) to 32-bit ones; printing goes back the same way.
enum DecimalText {
    /// The magnitude, least significant byte first and trimmed, of a text of decimal digits;
    /// nil for an empty text or one with any other character.
    static func magnitude(ofDigits text: String) -> [UInt8]? {
        var text = text
        return text.withUTF8 { digits -> [UInt8]? in
            guard !digits.isEmpty, digits.allSatisfy({ $0 &- 48 < 10 }) else { return nil }
            var limbs: [UInt32] = []
            limbs.reserveCapacity(digits.count / DecimalRadix.digits + 1)
            var end = digits.count
            while end > 0 {
                let start = max(0, end - DecimalRadix.digits)
                limbs.append(digits[start..<end].reduce(0) { $0 * 10 + UInt32($1 - 48) })
                end = start
            }
            var powers: [[UInt32]] = []
            return bytes(ofBinary: convert(limbs[...], from: DecimalRadix.self, to: BinaryRadix.self, powers: &powers))
        }
    }

    /// The decimal digits of a magnitude, least significant byte first and trimmed.
    static func digits(ofMagnitude bytes: [UInt8]) -> String {
        var limbs = [UInt32](repeating: 0, count: (bytes.count + 3) / 4)
        for (i, byte) in bytes.enumerated() {
            limbs[i / 4] |= UInt32(byte) << (8 * (i % 4))
        }
        var powers: [[UInt32]] = []
        let decimal = convert(limbs[...], from: BinaryRadix.self, to: DecimalRadix.self, powers: &powers)
        guard let top = decimal.last else { return "0" }
        let head = String(top)
        let count = head.utf8.count + DecimalRadix.digits * (decimal.count - 1)
        var text = [UInt8](repeating: 48, count: count)
        text.replaceSubrange(0..<head.utf8.count, with: head.utf8)
        var end = count
        for limb in decimal.dropLast() {
            var rest = limb
            for i in stride(from: end - 1, through: end - DecimalRadix.digits, by: -1) {
                text[i] = UInt8(rest % 10) + 48
                rest /= 10
            }
            end -= DecimalRadix.digits
        }
        return String(decoding: text, as: UTF8.self)
    }

    /// The bytes of 32-bit limbs, least significant first, without zero bytes at their end.
    static func bytes(ofBinary limbs: [UInt32]) -> [UInt8] {
        var bytes = [UInt8](repeating: 0, count: 4 * limbs.count)
        for (i, limb) in limbs.enumerated() {
            for k in 0..<4 {
                bytes[4 * i + k] = UInt8(truncatingIfNeeded: limb >> (8 * k))
            }
        }
        while bytes.last == 0 {
            bytes.removeLast()
        }
        return bytes
    }

    /// Below this many limbs a number is converted limb by limb, and multiplied term by term.
    static let smallLimbs = 48

    /// The number of `limbs` (radix `From`, least significant first) in radix `To`, trimmed.
    /// `powers[j]` caches From.radix^(2^j) in radix `To` for the conversions of one number.
    static func convert<From: LimbRadix, To: LimbRadix>(
        _ limbs: ArraySlice<UInt32>, from: From.Type, to: To.Type, powers: inout [[UInt32]]
    ) -> [UInt32] {
        if limbs.count <= smallLimbs {
            var value: [UInt32] = []
            for limb in limbs.reversed() {
                var carry = UInt64(limb)
                for i in value.indices {
                    (value[i], carry) = To.split(UInt64(value[i]) * From.radix + carry)
                }
                while carry != 0 {
                    let (low, high) = To.split(carry)
                    value.append(low)
                    carry = high
                }
            }
            return value
        }
        // The low half is the largest power of two of limbs short of the whole.
        let level = Int.bitWidth - 1 - (limbs.count - 1).leadingZeroBitCount
        let half = 1 << level
        let low = convert(limbs.prefix(half), from: from, to: to, powers: &powers)
        let high = convert(limbs.dropFirst(half), from: from, to: to, powers: &powers)
        if powers.isEmpty {
            powers.append(convert([0, 1], from: from, to: to, powers: &powers))
        }
        while powers.count <= level {
            powers.append(trimmed(Limbs<To>.product(powers[powers.count - 1][...], powers[powers.count - 1][...])))
        }
        var value = Limbs<To>.product(high[...], powers[level][...])
        Limbs<To>.add(low[...], into: &value, at: 0)
        return trimmed(value)
    }

    static func trimmed(_ limbs: [UInt32]) -> [UInt32] {
        var limbs = limbs
        while limbs.last == 0 {
            limbs.removeLast()
        }
        return limbs
    }
}

/// The radix of 32-bit limbs: how a sum of products splits into a limb and a carry.
protocol LimbRadix {
    static var radix: UInt64 { get }
    static func split(_ x: UInt64) -> (limb: UInt32, carry: UInt64)
}

enum BinaryRadix: LimbRadix {
    static var radix: UInt64 { 1 << 32 }

    @inline(__always)
    static func split(_ x: UInt64) -> (limb: UInt32, carry: UInt64) {
        (UInt32(truncatingIfNeeded: x), x >> 32)
    }
}

enum DecimalRadix: LimbRadix {
    static let digits = 9
    static var radix: UInt64 { 1_000_000_000 }

    @inline(__always)
    static func split(_ x: UInt64) -> (limb: UInt32, carry: UInt64) {
        (UInt32(truncatingIfNeeded: x % 1_000_000_000), x / 1_000_000_000)
    }
}

/// Arithmetic on numbers held as limbs of one radix, least significant first.
enum Limbs<Radix: LimbRadix> {
    /// The product, of exactly a.count + b.count limbs.
    static func product(_ a: ArraySlice<UInt32>, _ b: ArraySlice<UInt32>) -> [UInt32] {
        let (long, short) = a.count >= b.count ? (a, b) : (b, a)
        var result = [UInt32](repeating: 0, count: long.count + short.count)
        if short.count < DecimalText.smallLimbs {
            termByTerm(long, short, into: &result)
        } else if 2 * short.count <= long.count {
            // Karatsuba wants halves of like length: the long factor goes by pieces.
            var start = long.startIndex
            while start < long.endIndex {
                let end = min(start + short.count, long.endIndex)
                add(product(long[start..<end], short)[...], into: &result, at: start - long.startIndex)
                start = end
            }
        } else {
            let half = (long.count + 1) / 2
            let (a0, a1) = (long.prefix(half), long.dropFirst(half))
            let (b0, b1) = (short.prefix(half), short.dropFirst(half))
            let low = product(a0, b0)
            let high = product(a1, b1)
            var middle = product(sum(a0, a1)[...], sum(b0, b1)[...])
            subtract(low[...], from: &middle)
            subtract(high[...], from: &middle)
            add(low[...], into: &result, at: 0)
            add(DecimalText.trimmed(middle)[...], into: &result, at: half)
            add(high[...], into: &result, at: 2 * half)
        }
        return result
    }

    /// Adds the products of `a` and `b` to `result`, which has room for them.
    static func termByTerm(_ a: ArraySlice<UInt32>, _ b: ArraySlice<UInt32>, into result: inout [UInt32]) {
        a.withUnsafeBufferPointer { a in
            b.withUnsafeBufferPointer { b in
                result.withUnsafeMutableBufferPointer { r in
                    for i in 0..<a.count where a[i] != 0 {
                        let ai = UInt64(a[i])
                        var carry: UInt64 = 0
                        for j in 0..<b.count {
                            (r[i + j], carry) = Radix.split(ai * UInt64(b[j]) + UInt64(r[i + j]) + carry)
                        }
                        var k = i + b.count
                        while carry != 0 {
                            (r[k], carry) = Radix.split(UInt64(r[k]) + carry)
                            k += 1
                        }
                    }
                }
            }
        }
    }

    static func sum(_ a: ArraySlice<UInt32>, _ b: ArraySlice<UInt32>) -> [UInt32] {
        var result = Array(a.count >= b.count ? a : b)
        result.append(0)
        add(a.count >= b.count ? b : a, into: &result, at: 0)
        return result
    }

    /// Adds `x`, shifted by `offset` limbs, to `result`, which has room for the sum.
    static func add(_ x: ArraySlice<UInt32>, into result: inout [UInt32], at offset: Int) {
        x.withUnsafeBufferPointer { x in
            result.withUnsafeMutableBufferPointer { r in
                var carry: UInt64 = 0
                for i in 0..<x.count {
                    (r[offset + i], carry) = Radix.split(UInt64(r[offset + i]) + UInt64(x[i]) + carry)
                }
                var i = offset + x.count
                while carry != 0 {
                    (r[i], carry) = Radix.split(UInt64(r[i]) + carry)
                    i += 1
                }
            }
        }
    }

    /// Subtracts `x` from `result`, which is at least as large.
    static func subtract(_ x: ArraySlice<UInt32>, from result: inout [UInt32]) {
        x.withUnsafeBufferPointer { x in
            result.withUnsafeMutableBufferPointer { r in
                // A borrow shows as a difference below zero, which wraps.
                var borrow: UInt64 = 0
                for i in 0..<r.count where i < x.count || borrow != 0 {
                    let difference = UInt64(r[i]) &- (i < x.count ? UInt64(x[i]) : 0) &- borrow
                    borrow = difference >> 63
                    r[i] = UInt32(truncatingIfNeeded: borrow == 0 ? difference : difference &+ Radix.radix)
                }
            }
        }
    }
}
