// VorpaNat's and VorpaInt's decimal text against a plain digit-by-digit conversion, at the
// edges of the nine-digit and 32-bit limbs and of the sizes where the conversion changes method.

@testable import VorpaKit
import XCTest

/// The magnitude of decimal digits, one digit at a time: slow and plainly right.
func referenceBytes(_ digits: String) -> [UInt8] {
    var bytes: [UInt8] = []
    for digit in digits.utf8 {
        var carry = UInt32(digit - 48)
        for i in bytes.indices {
            let x = UInt32(bytes[i]) * 10 + carry
            bytes[i] = UInt8(truncatingIfNeeded: x)
            carry = x >> 8
        }
        if carry != 0 {
            bytes.append(UInt8(carry))
        }
    }
    return bytes
}

/// The decimal digits of a trimmed magnitude, one division by ten at a time.
func referenceDigits(_ bytes: [UInt8]) -> String {
    var rest = bytes
    var digits: [UInt8] = []
    repeat {
        var remainder: UInt32 = 0
        for i in rest.indices.reversed() {
            let x = remainder << 8 | UInt32(rest[i])
            rest[i] = UInt8(x / 10)
            remainder = x % 10
        }
        digits.append(UInt8(remainder) + 48)
        while rest.last == 0 {
            rest.removeLast()
        }
    } while !rest.isEmpty
    return String(decoding: digits.reversed(), as: UTF8.self)
}

/// 2^k as a magnitude.
func powerOfTwo(_ k: Int) -> [UInt8] {
    [UInt8](repeating: 0, count: k / 8) + [UInt8(1) << (k % 8)]
}

/// 10^k as decimal text.
func powerOfTen(_ k: Int) -> String {
    "1" + String(repeating: "0", count: k)
}

final class DecimalTests: XCTestCase {
    /// Digit counts at the edges of a nine-digit limb, of the limb-by-limb conversion
    /// (`DecimalText.smallLimbs` limbs) and of the powers of two of limbs where it splits.
    static let digitCounts = [1, 8, 9, 10, 17, 18, 19, 27, 28, 431, 432, 433, 576, 577, 1151, 1152, 1153, 2305, 4609]

    func testEdgeValuesBothWays() {
        var texts = ["0", "1", "9", "10", "4294967295", "4294967296", "18446744073709551615",
                     "18446744073709551616", "18446744073709551617"]
        for k in Self.digitCounts {
            texts.append(String(repeating: "9", count: k))
            texts.append(powerOfTen(k))
            texts.append(String(powerOfTen(k).dropLast()) + "1")
        }
        for k in [32, 63, 64, 65, 1536, 1537, 3072, 6144, 15000] {
            texts.append(referenceDigits(powerOfTwo(k)))
        }
        for text in texts {
            let expected = referenceBytes(text)
            let number = VorpaNat(text)
            XCTAssertEqual(number?.bytes, expected, "parsing \(text.prefix(30))… (\(text.count) digits)")
            XCTAssertEqual(VorpaNat(bytes: expected).description, text, "printing \(text.count) digits")
        }
    }

    /// Random magnitudes of many sizes, printed and parsed back; the print against the plain
    /// conversion. The sizes reach past several splits of the fast multiplication.
    func testRandomRoundTrips() {
        var generator = SystemRandomNumberGenerator()
        for count in [1, 7, 8, 9, 33, 200, 255, 256, 257, 600, 1023, 1500, 2047, 2500] {
            var bytes = (0..<count).map { _ in UInt8.random(in: 0...255, using: &generator) }
            bytes[count - 1] |= 1
            let digits = VorpaNat(bytes: bytes).description
            XCTAssertEqual(digits, referenceDigits(bytes), "printing \(count) bytes")
            XCTAssertEqual(VorpaNat(digits)?.bytes, bytes, "parsing \(digits.count) digits")
        }
    }

    func testTexts() {
        let cases: [(text: String, nat: String?, int: String?)] = [
            ("007", "7", "7"),
            ("000000000000000000000000000001", "1", "1"),
            (String(repeating: "0", count: 2000), "0", "0"),
            ("0" + String(repeating: "9", count: 1200), String(repeating: "9", count: 1200),
             String(repeating: "9", count: 1200)),
            ("-0", nil, "0"),
            ("-007", nil, "-7"),
            ("-18446744073709551616", nil, "-18446744073709551616"),
            ("", nil, nil),
            ("-", nil, nil),
            ("--1", nil, nil),
            ("+1", nil, nil),
            (" 1", nil, nil),
            ("1 ", nil, nil),
            ("12a", nil, nil),
            ("1_000", nil, nil),
            ("١٢", nil, nil),
            ("1\u{0}", nil, nil),
            (String(repeating: "5", count: 1000) + "x", nil, nil),
        ]
        for c in cases {
            XCTAssertEqual(VorpaNat(c.text)?.description, c.nat, "VorpaNat(\(c.text.prefix(30)))")
            XCTAssertEqual(VorpaInt(c.text)?.description, c.int, "VorpaInt(\(c.text.prefix(30)))")
        }
    }
}
