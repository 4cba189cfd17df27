// VorpaKit's side of the value wire format against the published vectors of the format, and the
// messages with which it refuses bytes.

@testable import VorpaKit
import XCTest

func encoded<T>(_ t: VorpaType<T>, _ v: T) throws -> [UInt8] {
    var w = VorpaWriter(taken: false, program: nil)
    try t.encode(&w, v)
    return w.bytes
}

func decoded<T>(_ t: VorpaType<T>, _ bytes: [UInt8]) throws -> T {
    try VorpaReader.reading(bytes, program: nil) { r in
        let value = try t.decode(&r)
        try r.finish()
        return value
    }
}

/// The message of the VorpaMalformed that decoding the bytes throws.
func refusal<T>(_ t: VorpaType<T>, _ bytes: [UInt8]) -> String {
    do {
        _ = try decoded(t, bytes)
        return "decoded"
    } catch {
        return (error as? VorpaMalformed)?.message ?? "\(error)"
    }
}

final class WireTests: XCTestCase {
    func testNumbers() throws {
        XCTAssertEqual(try encoded(Vorpa.nat, 0), [0, 0, 0, 0])
        XCTAssertEqual(try encoded(Vorpa.nat, 256), [2, 0, 0, 0, 0, 1])
        XCTAssertEqual(try encoded(Vorpa.int, -1), [1, 1, 0, 0, 0, 1])
        XCTAssertEqual(try encoded(Vorpa.int, -1_000_000), [1, 3, 0, 0, 0, 0x40, 0x42, 0x0f])
        XCTAssertEqual(try encoded(Vorpa.int, 0), [0, 0, 0, 0, 0])
        let big = VorpaNat("340282366920938463463374607431768211456")!
        XCTAssertEqual(big.bytes, [UInt8](repeating: 0, count: 16) + [1])
        XCTAssertEqual(big.description, "340282366920938463463374607431768211456")
        XCTAssertEqual(try decoded(Vorpa.nat, encoded(Vorpa.nat, big)), big)
        XCTAssertEqual(VorpaInt("-18446744073709551616")?.description, "-18446744073709551616")
        XCTAssertNil(VorpaNat("12a"))
        XCTAssertEqual(VorpaInt(negative: true, magnitude: 0), 0)
    }

    /// A call's arguments start in a small buffer of the caller's and move into an array when
    /// they outgrow it: the bytes are the same either way, at the edge and past it.
    func testArgumentsOutgrowingTheCallersBuffer() {
        let cases: [(name: String, write: (inout VorpaWriter) -> Void)] = [
            ("nothing", { _ in }),
            ("numbers that fill it", { w in
                for i in 0..<8 { w.u64(UInt64(i) << 56 | 0x0102) }
            }),
            ("a number past it", { w in
                w.raw([UInt8](repeating: 9, count: 62))
                w.u32(0xdead_beef)
                w.u8(7)
            }),
            ("bytes past it", { w in
                w.raw([])
                w.u16(0x0304)
                w.raw([UInt8](repeating: 5, count: 63))
                w.raw([1, 2, 3])
            }),
        ]
        for c in cases {
            var plain = VorpaWriter(taken: false, program: nil)
            c.write(&plain)
            let front = UnsafeMutableRawBufferPointer.allocate(byteCount: 64, alignment: 1)
            defer { front.deallocate() }
            var w = VorpaWriter(taken: false, program: nil, front: front)
            c.write(&w)
            XCTAssertEqual(w.bytes, plain.bytes, c.name)
            XCTAssertEqual(w.withBytes { Array($0) }, plain.bytes, c.name)
        }
    }

    func testRefusals() {
        XCTAssertEqual(refusal(Vorpa.nat, [1, 0, 0, 0, 0]), "a number's magnitude has a leading zero byte")
        XCTAssertEqual(refusal(Vorpa.int, [1, 0, 0, 0, 0]), "negative zero is not a canonical Int")
        XCTAssertEqual(refusal(Vorpa.int, [2, 1, 0, 0, 0, 5]), "invalid Int sign 2")
        XCTAssertEqual(refusal(Vorpa.int, [7, 1, 0, 0, 0]), "a length of 1 exceeds the remaining wire data")
        XCTAssertEqual(refusal(Vorpa.uint32, [7, 1, 0]), "wire data ends after 3 bytes; 4 more expected")
        XCTAssertEqual(refusal(Vorpa.bool, [2]), "invalid Bool 2")
        XCTAssertEqual(refusal(Vorpa.char, [0x00, 0xd8, 0, 0]), "0xd800 is not a Unicode scalar value")
        XCTAssertEqual(try decoded(Vorpa.char, [0xff, 0xff, 0x10, 0]).value, 0x10FFFF)
        XCTAssertEqual(refusal(Vorpa.string, [2, 0, 0, 0, 0xc3, 0x28]), "a string is not valid UTF-8")
        XCTAssertEqual(refusal(Vorpa.option(Vorpa.nat), [2]), "invalid Option tag 2")
        XCTAssertEqual(refusal(Vorpa.except(Vorpa.nat, Vorpa.nat), [3]), "invalid Except tag 3")
        XCTAssertEqual(refusal(Vorpa.list(Vorpa.bool), [3, 0, 0, 0]), "a length of 3 exceeds the remaining wire data")
        XCTAssertEqual(refusal(Vorpa.list(Vorpa.option(Vorpa.unit)), [3, 0, 0, 0, 1, 1]),
                       "a length of 3 exceeds the remaining wire data")
        XCTAssertEqual(refusal(Vorpa.floatArray, [3, 0, 0, 0] + [UInt8](repeating: 0, count: 23)),
                       "a length of 3 exceeds the remaining wire data")
        XCTAssertEqual(refusal(Vorpa.nat, [0, 0, 0, 0, 9]), "1 unexpected bytes after the wire data")
        XCTAssertEqual(refusal(Vorpa.function(Vorpa.nat, returns: Vorpa.nat), [2]), "invalid function kind 2")
    }

    /// Strings are checked as UTF-8 whole; some faults come out of repair as a replacement
    /// character of their own length, and are refused all the same.
    func testStringsCheckedAsUTF8() throws {
        let cases: [(name: String, bytes: [UInt8], text: String?)] = [
            ("empty", [], ""),
            ("ASCII", Array("héllo, wörld".utf8), "héllo, wörld"),
            ("a NUL inside", [0x61, 0, 0x62], "a\u{0}b"),
            ("the largest scalar", [0xf4, 0x8f, 0xbf, 0xbf], "\u{10FFFF}"),
            ("the replacement character itself", [0xef, 0xbf, 0xbd], "\u{FFFD}"),
            ("a lone continuation byte", [0x61, 0x80], nil),
            ("a lead byte before ASCII", [0xc3, 0x28], nil),
            ("a four-byte sequence cut after three", [0xf0, 0x9f, 0x98], nil),
            ("three bytes cut short at the end", [0x61, 0xf0, 0x9f, 0x98], nil),
            ("a surrogate", [0xed, 0xa0, 0x80], nil),
            ("an overlong slash", [0xc0, 0xaf], nil),
            ("past U+10FFFF", [0xf4, 0x90, 0x80, 0x80], nil),
            ("a byte UTF-8 never has", [0xff], nil),
        ]
        for c in cases {
            let wire = [UInt8(c.bytes.count), 0, 0, 0] + c.bytes
            if let text = c.text {
                XCTAssertEqual(try decoded(Vorpa.string, wire), text, c.name)
                XCTAssertEqual(try encoded(Vorpa.string, text), wire, c.name)
            } else {
                XCTAssertEqual(refusal(Vorpa.string, wire), "a string is not valid UTF-8", c.name)
            }
        }
    }

    /// Values bigger than the caller's buffer, and what follows them, arrive whole and in order,
    /// from a fresh writer and from one that starts in the caller's buffer.
    func testBigValuesWholeOnTheWire() throws {
        let text = String(repeating: "wörld ✓ ", count: 20_000)
        let values = [text, String(text.dropFirst(3)), String(repeating: "x", count: 100)]
        let bytes = [UInt8](repeating: 3, count: 70_000)
        func little(_ n: Int) -> [UInt8] {
            (0..<4).map { UInt8(truncatingIfNeeded: n >> (8 * $0)) }
        }
        var expected: [UInt8] = []
        for value in values {
            expected += little(value.utf8.count) + Array(value.utf8) + little(bytes.count) + bytes + [9]
        }
        let front = UnsafeMutableRawBufferPointer.allocate(byteCount: 64, alignment: 1)
        defer { front.deallocate() }
        for var w in [VorpaWriter(taken: false, program: nil), VorpaWriter(taken: false, program: nil, front: front)] {
            for value in values {
                try Vorpa.pair(Vorpa.string, Vorpa.byteArray).encode(&w, (value, bytes))
                w.u8(9)
            }
            XCTAssertEqual(w.bytes, expected)
        }
        let back = try decoded(Vorpa.array(Vorpa.pair(Vorpa.string, Vorpa.byteArray)),
                               little(1) + expected.prefix(4 + text.utf8.count + 4 + bytes.count))
        XCTAssertEqual(back.first?.0, text)
        XCTAssertEqual(back.first?.1, bytes)
    }

    func testContainersOfElementsOfNoBytes() throws {
        XCTAssertEqual(try decoded(Vorpa.list(Vorpa.unit), [3, 0, 0, 0]).count, 3)
        XCTAssertEqual(try encoded(Vorpa.array(Vorpa.unit), [VorpaUnit](repeating: VorpaUnit(), count: 3)),
                       [3, 0, 0, 0])
        XCTAssertEqual(try decoded(Vorpa.array(Vorpa.pair(Vorpa.unit, Vorpa.unit)), [2, 0, 0, 0]).count, 2)
        XCTAssertEqual(try decoded(Vorpa.list(Vorpa.list(Vorpa.unit)), [2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0])
                           .map { $0.count }, [1, 0])
        XCTAssertNotNil(try decoded(Vorpa.option(Vorpa.unit), [1]))
        XCTAssertEqual(try decoded(Vorpa.string, [3, 0, 0, 0, 0xef, 0xbb, 0xbf]), "\u{FEFF}")
    }

    func testComposites() throws {
        let pair = Vorpa.pair(Vorpa.string, Vorpa.option(Vorpa.uint16))
        let bytes = try encoded(pair, ("é", 513))
        XCTAssertEqual(bytes, [2, 0, 0, 0, 0xc3, 0xa9, 1, 1, 2])
        let back = try decoded(pair, bytes)
        XCTAssertEqual(back.0, "é")
        XCTAssertEqual(back.1, 513)
        XCTAssertEqual(try encoded(Vorpa.list(Vorpa.unit), []), [0, 0, 0, 0])
        XCTAssertEqual(try decoded(Vorpa.except(Vorpa.string, Vorpa.int8), [1, 0xff]), .ok(-1))
        XCTAssertEqual(Vorpa.inductiveExpr(2, Vorpa.nat.expr), [27, 2, 0, 0, 0, 1, 0, 0, 0, 0])
        XCTAssertEqual(Vorpa.function(Vorpa.nat, Vorpa.string, returns: Vorpa.bool).expr,
                       [25, 2, 0, 0, 0, 0, 16, 2])
        XCTAssertEqual(try decoded(Vorpa.floatArray, [1, 0, 0, 0] + (-0.0).bitPattern.littleEndianBytes),
                       [-0.0])
    }

    /// A refused value inside an argument names its place; a long place keeps its two ends.
    func testPlacesOfRefusals() {
        let refusing = VorpaType<Int>(
            expr: [0], encode: { _, v in throw VorpaMalformed("\(v) is refused") }, decode: { _ in 0 })
        func placed<T>(_ t: VorpaType<T>, _ v: T) -> String {
            do {
                _ = try encoded(t, v)
                return "encoded"
            } catch {
                return "\(VorpaMalformed.argument(error, "M.f", "x"))"
            }
        }
        XCTAssertEqual(placed(Vorpa.list(Vorpa.option(refusing)), [nil, 7]),
                       "M.f: argument `x[1].some`: 7 is refused")
        XCTAssertEqual(placed(Vorpa.pair(Vorpa.nat, Vorpa.except(refusing, Vorpa.nat)), (1, .error(3))),
                       "M.f: argument `x.1.error`: 3 is refused")
        XCTAssertEqual(placed(refusing, 5), "M.f: argument `x`: 5 is refused")
        var error: Error = VorpaMalformed("refused")
        for i in 0..<40 {
            error = VorpaMalformed.at(error, "[\(i)]")
        }
        let steps = { (range: Range<Int>) in range.reversed().map { "[\($0)]" }.joined() }
        XCTAssertEqual("\(VorpaMalformed.argument(error, "M.f", "x"))",
                       "M.f: argument `x\(steps(24..<40))…\(steps(0..<16))`: refused")
    }

    func testAssurance() throws {
        let document = try VorpaAssurance.decode(#"{"program": {"name": "p"}, "exports": [], "n": 2}"#)
        XCTAssertEqual(document["program"]?["name"], .string("p"))
        XCTAssertEqual(document["exports"], .array([]))
        XCTAssertEqual(document["n"], .number(2))
        XCTAssertThrowsError(try VorpaAssurance.decode("[1]"))
    }
}

extension UInt64 {
    var littleEndianBytes: [UInt8] {
        (0..<8).map { UInt8(truncatingIfNeeded: self >> (8 * $0)) }
    }
}
