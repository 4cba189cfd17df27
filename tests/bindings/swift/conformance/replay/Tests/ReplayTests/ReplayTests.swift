// The conformance table (tests/conformance/calls.json, its encoding in tests/conformance/README.md)
// replayed through the generated Swift API, in order and in one process: each row's arguments
// made Swift values, the export called, and its outcome compared. Ends with "N passed, M failed".

import Conformance
import Foundation
import VorpaKit
import XCTest

struct HarnessError: Error, CustomStringConvertible {
    let description: String

    init(_ description: String) {
        self.description = description
    }
}

// MARK: - The host: the store facility, the async handler, the host function

final class Store: ConformanceStore, @unchecked Sendable {
    private let lock = NSLock()
    private var entries: [String: VorpaNat] = [:]

    func get(_ key: String) throws -> VorpaNat? {
        lock.lock()
        defer { lock.unlock() }
        return entries[key]
    }

    func put(_ key: String, _ value: VorpaNat) throws {
        if key.isEmpty {
            throw VorpaIOError("the store refuses an empty key")
        }
        lock.lock()
        defer { lock.unlock() }
        entries[key] = value
    }
}

/// The operations asked so far, in the table's value form.
final class Asks: @unchecked Sendable {
    private let lock = NSLock()
    private var asked: [VorpaJSON] = []

    func record(_ ask: VorpaJSON) {
        lock.lock()
        asked.append(ask)
        lock.unlock()
    }

    func take() -> [VorpaJSON] {
        lock.lock()
        defer { lock.unlock() }
        let taken = asked
        asked = []
        return taken
    }
}

struct Asker: ConformanceOpHandler {
    let asks: Asks

    func double(_ n: VorpaNat) async throws -> VorpaNat {
        asks.record(ctor("Conformance.Ask.Op.double", [natJSON(n)]))
        return add(n, n)
    }

    func shout(_ text: String) async throws -> String {
        asks.record(ctor("Conformance.Ask.Op.shout", [textJSON("string", text)]))
        return text + "!"
    }
}

/// The sum of two natural numbers, byte by byte.
func add(_ a: VorpaNat, _ b: VorpaNat) -> VorpaNat {
    var sum: [UInt8] = []
    var carry = 0
    for i in 0..<max(a.bytes.count, b.bytes.count) {
        let x = Int(i < a.bytes.count ? a.bytes[i] : 0) + Int(i < b.bytes.count ? b.bytes[i] : 0)
        sum.append(UInt8((x + carry) & 0xff))
        carry = (x + carry) >> 8
    }
    if carry != 0 {
        sum.append(UInt8(carry))
    }
    return VorpaNat(bytes: sum)
}

let increment: (VorpaNat) throws -> VorpaNat = { n in add(n, 1) }

// MARK: - Table values to Swift values

func member(_ value: VorpaJSON, _ kind: String) throws -> VorpaJSON {
    guard let inner = value[kind] else { throw HarnessError("expected a \(kind) value, not \(value)") }
    return inner
}

func text(_ value: VorpaJSON, _ kind: String) throws -> String {
    guard case .string(let s) = try member(value, kind) else {
        throw HarnessError("the \(kind) value \(value) is not a string")
    }
    return s
}

func nat(_ value: VorpaJSON) throws -> VorpaNat {
    guard let n = VorpaNat(try text(value, "nat")) else { throw HarnessError("bad nat \(value)") }
    return n
}

func int(_ value: VorpaJSON) throws -> VorpaInt {
    guard let n = VorpaInt(try text(value, "int")) else { throw HarnessError("bad int \(value)") }
    return n
}

func fixed<T: FixedWidthInteger>(_ value: VorpaJSON, _ kind: String, _: T.Type) throws -> T {
    guard let n = T(try text(value, kind)) else { throw HarnessError("bad \(kind) \(value)") }
    return n
}

/// The bits of a `NaN:` text: exactly as many lowercase hex digits as the width needs.
func nanBits<B: FixedWidthInteger & UnsignedInteger>(_ text: String, _: B.Type) -> B? {
    guard text.hasPrefix("NaN:") else { return nil }
    let digits = text.dropFirst(4)
    guard digits.count == B.bitWidth / 4, digits.allSatisfy({ "0123456789abcdef".contains($0) }) else {
        return nil
    }
    return B(digits, radix: 16)
}

func double(_ text: String) throws -> Double {
    switch text {
    case "NaN": return .nan
    case "Infinity": return .infinity
    case "-Infinity": return -.infinity
    default:
        if text.hasPrefix("NaN:") {
            guard let bits = nanBits(text, UInt64.self), Double(bitPattern: bits).isNaN else {
                throw HarnessError("bad float \(text)")
            }
            return Double(bitPattern: bits)
        }
        guard let x = Double(text) else { throw HarnessError("bad float \(text)") }
        return x
    }
}

func single(_ text: String) throws -> Float {
    switch text {
    case "NaN": return .nan
    case "Infinity": return .infinity
    case "-Infinity": return -.infinity
    default:
        if text.hasPrefix("NaN:") {
            guard let bits = nanBits(text, UInt32.self), Float(bitPattern: bits).isNaN else {
                throw HarnessError("bad float32 \(text)")
            }
            return Float(bitPattern: bits)
        }
        guard let x = Float(text) else { throw HarnessError("bad float32 \(text)") }
        return x
    }
}

func float(_ value: VorpaJSON) throws -> Double {
    try double(text(value, "float"))
}

func float32(_ value: VorpaJSON) throws -> Float {
    try single(text(value, "float32"))
}

func bool(_ value: VorpaJSON) throws -> Bool {
    guard case .bool(let b) = try member(value, "bool") else { throw HarnessError("bad bool \(value)") }
    return b
}

func char(_ value: VorpaJSON) throws -> Unicode.Scalar {
    guard case .number(let code) = try member(value, "char"), let scalar = Unicode.Scalar(UInt32(code))
    else { throw HarnessError("bad char \(value)") }
    return scalar
}

let unitJSON = VorpaJSON.object(["unit": .null])

func string(_ value: VorpaJSON) throws -> String {
    try text(value, "string")
}

func byteArray(_ value: VorpaJSON) throws -> [UInt8] {
    let hex = Array(try text(value, "byte_array").utf8)
    var bytes: [UInt8] = []
    var i = 0
    while i + 1 < hex.count {
        guard let byte = UInt8(String(decoding: hex[i...(i + 1)], as: UTF8.self), radix: 16) else {
            throw HarnessError("bad byte_array \(value)")
        }
        bytes.append(byte)
        i += 2
    }
    return bytes
}

func items(_ value: VorpaJSON, _ kind: String) throws -> [VorpaJSON] {
    guard case .array(let list) = try member(value, kind) else { throw HarnessError("bad \(kind) \(value)") }
    return list
}

func floatArray(_ value: VorpaJSON) throws -> [Double] {
    try items(value, "float_array").map { item in
        guard case .string(let t) = item else { throw HarnessError("bad float_array \(value)") }
        return try double(t)
    }
}

/// The fields of a constructor value, checked against its name.
func fields(_ value: VorpaJSON, _ name: String) throws -> [VorpaJSON] {
    guard case .string(let ctor) = try member(value, "ctor"), ctor == name else {
        throw HarnessError("expected \(name), not \(value)")
    }
    return try items(value, "fields")
}

func point(_ value: VorpaJSON) throws -> Point {
    let f = try fields(value, "Conformance.Point.mk")
    return Point(x: try float(f[0]), y: try float(f[1]), tag: try string(f[2]))
}

func tree(_ value: VorpaJSON) throws -> Tree {
    guard case .string(let ctor) = try member(value, "ctor") else { throw HarnessError("bad tree \(value)") }
    if ctor == "Conformance.Tree.leaf" {
        return .leaf
    }
    let f = try fields(value, "Conformance.Tree.node")
    return .node(left: try tree(f[0]), value: try nat(f[1]), right: try tree(f[2]))
}

// The constructors of the 300-constructor enumeration that the table names.
var bigConstructors: [(String, Big)] {
    [("Conformance.Big.c0", .c0), ("Conformance.Big.c243", .c243), ("Conformance.Big.c244", .c244),
     ("Conformance.Big.c299", .c299)]
}

func big(_ value: VorpaJSON) throws -> Big {
    guard case .string(let ctor) = try member(value, "ctor"),
          let found = bigConstructors.first(where: { $0.0 == ctor }) else {
        throw HarnessError("not a Big the table names: \(value)")
    }
    return found.1
}

// MARK: - Swift values to table values

func ctor(_ name: String, _ fields: [VorpaJSON]) -> VorpaJSON {
    .object(["ctor": .string(name), "fields": .array(fields)])
}

func natJSON(_ n: VorpaNat) -> VorpaJSON {
    .object(["nat": .string(n.description)])
}

func charJSON(_ c: Unicode.Scalar) -> VorpaJSON {
    .object(["char": .number(Double(c.value))])
}

func textJSON(_ kind: String, _ text: String) -> VorpaJSON {
    .object([kind: .string(text)])
}

/// A NaN shows its bits, so that its sign and payload are compared too.
func nanText<B: FixedWidthInteger & UnsignedInteger>(_ bits: B) -> String {
    let digits = String(bits, radix: 16)
    return "NaN:" + String(repeating: "0", count: B.bitWidth / 4 - digits.count) + digits
}

func floatText(_ x: Double) -> String {
    if x.isNaN { return nanText(x.bitPattern) }
    if x.isInfinite { return x < 0 ? "-Infinity" : "Infinity" }
    return "\(x)"
}

func float32Text(_ x: Float) -> String {
    if x.isNaN { return nanText(x.bitPattern) }
    if x.isInfinite { return x < 0 ? "-Infinity" : "Infinity" }
    return "\(x)"
}

func treeJSON(_ t: Tree) -> VorpaJSON {
    switch t.case {
    case .leaf:
        return ctor("Conformance.Tree.leaf", [])
    case .node(let left, let value, let right):
        return ctor("Conformance.Tree.node", [treeJSON(left), natJSON(value), treeJSON(right)])
    }
}

func bigJSON(_ b: Big) -> VorpaJSON {
    ctor(bigConstructors.first(where: { $0.1 == b })?.0 ?? "\(b)", [])
}

func pointJSON(_ p: Point) -> VorpaJSON {
    ctor("Conformance.Point.mk", [textJSON("float", floatText(p.x)), textJSON("float", floatText(p.y)),
                                  textJSON("string", p.tag)])
}

// MARK: - Comparison

/// Whether two float texts of the table's form name the same value: by its bits, a plain NaN
/// matching any NaN.
func sameFloat(_ x: String, _ y: String, _ kind: String) -> Bool {
    let anyNaN = x == "NaN" || y == "NaN"
    if kind == "float32" {
        guard let fx = try? single(x), let fy = try? single(y) else { return false }
        return anyNaN ? fx.isNaN && fy.isNaN : fx.bitPattern == fy.bitPattern
    }
    guard let dx = try? double(x), let dy = try? double(y) else { return false }
    return anyNaN ? dx.isNaN && dy.isNaN : dx.bitPattern == dy.bitPattern
}

/// Whether an outcome matches the table: floats by their bits (a plain NaN matching any NaN),
/// strings by their scalars, opaque and function values by their kind alone.
func matches(_ actual: VorpaJSON, _ expected: VorpaJSON) -> Bool {
    switch (actual, expected) {
    case (.object(let a), .object(let e)):
        if let kind = e.keys.first, e.count == 1, kind == "float" || kind == "float32",
           case .string(let x)? = a[kind], case .string(let y)? = e[kind]
        {
            return sameFloat(x, y, kind)
        }
        if e.count == 1, case .array(let xs)? = a["float_array"], case .array(let ys)? = e["float_array"] {
            return xs.count == ys.count && zip(xs, ys).allSatisfy { x, y in
                guard case .string(let x) = x, case .string(let y) = y else { return false }
                return sameFloat(x, y, "float")
            }
        }
        if a.keys.sorted() != e.keys.sorted() { return false }
        return a.allSatisfy { key, value in e[key].map { matches(value, $0) } ?? false }
    case (.array(let a), .array(let e)):
        return a.count == e.count && zip(a, e).allSatisfy { matches($0, $1) }
    case (.string(let a), .string(let e)):
        // By scalars: `==` on String is canonical equivalence, which would hide a change of
        // normal form on the way through.
        return a.unicodeScalars.elementsEqual(e.unicodeScalars)
    default:
        return actual == expected
    }
}

/// An asker whose `double` waits until the test opens it, ignoring the task's cancellation, so
/// that only VorpaKit's own handling of a cancelled task can give the program up meanwhile.
final class ParkedAsker: ConformanceOpHandler, @unchecked Sendable {
    private let lock = NSLock()
    private var parked: CheckedContinuation<Void, Never>?
    private var opened = false

    var isParked: Bool {
        lock.lock()
        defer { lock.unlock() }
        return parked != nil
    }

    func open() {
        lock.lock()
        opened = true
        let waiting = parked
        parked = nil
        lock.unlock()
        waiting?.resume()
    }

    func double(_ n: VorpaNat) async throws -> VorpaNat {
        await withCheckedContinuation { (continuation: CheckedContinuation<Void, Never>) in
            lock.lock()
            if opened {
                lock.unlock()
                continuation.resume()
            } else {
                parked = continuation
                lock.unlock()
            }
        }
        return add(n, n)
    }

    func shout(_ text: String) async throws -> String {
        text + "!"
    }
}

struct FailingAsker: ConformanceOpHandler {
    func double(_ n: VorpaNat) async throws -> VorpaNat {
        throw HarnessError("the handler refuses")
    }

    func shout(_ text: String) async throws -> String {
        text
    }
}

/// Whether `condition` holds within five seconds, looked at every millisecond.
func eventually(_ condition: () -> Bool) async -> Bool {
    for _ in 0..<5000 {
        if condition() {
            return true
        }
        try? await Task.sleep(nanoseconds: 1_000_000)
    }
    return condition()
}

// MARK: - The replay

final class Replay {
    let store = Store()
    let asks = Asks()
    var bound: [String: Any] = [:]

    init() {
        setStore(store)
    }

    func argument<T>(_ value: VorpaJSON, _ convert: (VorpaJSON) throws -> T) throws -> T {
        if case .string(let name)? = value["ref"] {
            guard let v = bound[name] as? T else { throw HarnessError("no \(T.self) bound as \(name)") }
            return v
        }
        return try convert(value)
    }

    /// Calls the row's export; its result as a table value, and as the Swift value it binds.
    func call(_ name: String, _ typeArgs: [String], _ a: [VorpaJSON]) async throws -> (VorpaJSON, Any) {
        func fixedCall<T: FixedWidthInteger>(
            _ kind: String, _ f: (T, T) throws -> T
        ) throws -> (VorpaJSON, Any) {
            let r = try f(fixed(a[0], kind, T.self), fixed(a[1], kind, T.self))
            return (textJSON(kind, "\(r)"), r)
        }
        switch name {
        case "Conformance.addNat":
            let r = try addNat(nat(a[0]), nat(a[1]))
            return (natJSON(r), r)
        case "Conformance.subInt":
            let r = try subInt(int(a[0]), int(a[1]))
            return (textJSON("int", r.description), r)
        case "Conformance.addUInt8": return try fixedCall("uint8", addUint8)
        case "Conformance.addUInt16": return try fixedCall("uint16", addUint16)
        case "Conformance.addUInt32": return try fixedCall("uint32", addUint32)
        case "Conformance.addUInt64": return try fixedCall("uint64", addUint64)
        case "Conformance.addUSize": return try fixedCall("usize", addUsize)
        case "Conformance.largerPlusOne": return try fixedCall("uint64", largerPlusOne)
        case "Conformance.addInt8": return try fixedCall("int8", addInt8)
        case "Conformance.addInt16": return try fixedCall("int16", addInt16)
        case "Conformance.addInt32": return try fixedCall("int32", addInt32)
        case "Conformance.addInt64": return try fixedCall("int64", addInt64)
        case "Conformance.addISize": return try fixedCall("isize", addIsize)
        case "Conformance.mulFloat":
            let r = try mulFloat(float(a[0]), float(a[1]))
            return (textJSON("float", floatText(r)), r)
        case "Conformance.mulFloat32":
            let r = try mulFloat32(float32(a[0]), float32(a[1]))
            return (textJSON("float32", float32Text(r)), r)
        case "Conformance.negate":
            let r = try negate(bool(a[0]))
            return (.object(["bool": .bool(r)]), r)
        case "Conformance.charCode":
            let r = try charCode(char(a[0]))
            return (textJSON("uint32", "\(r)"), r)
        case "Conformance.firstChar":
            let r = try firstChar(string(a[0]))
            return (charJSON(r), r)
        case "Conformance.greet":
            let r = try greet(string(a[0]))
            return (textJSON("string", r), r)
        case "Conformance.length":
            let r = try Conformance.length(string(a[0]))
            return (natJSON(r), r)
        case "Conformance.pushByte":
            let r = try pushByte(byteArray(a[0]), fixed(a[1], "uint8", UInt8.self))
            return (textJSON("byte_array", r.map { String(format: "%02x", $0) }.joined()), r)
        case "Conformance.pushFloat":
            let r = try pushFloat(floatArray(a[0]), float(a[1]))
            return (.object(["float_array": .array(r.map { .string(floatText($0)) })]), r)
        case "Conformance.bump":
            let o: VorpaNat? = try member(a[0], "option") == .null ? nil : nat(member(a[0], "option"))
            let r = try bump(o, nat(a[1]))
            return (.object(["option": r.map(natJSON) ?? .null]), r as Any)
        case "Conformance.safeDiv":
            let r = try safeDiv(nat(a[0]), nat(a[1]))
            switch r {
            case .ok(let n): return (.object(["ok": natJSON(n)]), r)
            case .error(let e): return (.object(["err": textJSON("string", e)]), r)
            }
        case "Conformance.doubleAll":
            let r = try doubleAll(items(a[0], "list").map(nat))
            return (.object(["list": .array(r.map(natJSON))]), r)
        case "Conformance.appendName":
            let r = try appendName(items(a[0], "array").map(string), string(a[1]))
            return (.object(["array": .array(r.map { textJSON("string", $0) })]), r)
        case "Conformance.swap":
            let p = try items(a[0], "pair")
            let r = try Conformance.swap((nat(p[0]), string(p[1])))
            return (.object(["pair": .array([textJSON("string", r.0), natJSON(r.1)])]), r)
        case "Conformance.discardElems":
            let r = try discardElems(items(a[0], "list").map(nat))
            return (.object(["list": .array(r.map { _ in unitJSON })]), r)
        case "Conformance.pushUnit":
            let r = try pushUnit(items(a[0], "array").map { _ in VorpaUnit() })
            return (.object(["array": .array(r.map { _ in unitJSON })]), r)
        case "Conformance.firstUnit":
            let r = try firstUnit(items(a[0], "list").map { _ in VorpaUnit() })
            return (.object(["option": r == nil ? .null : unitJSON]), r as Any)
        case "Conformance.echo":
            let r = try echo(string(a[0]))
            return (textJSON("string", r), r)
        case "Conformance.translate":
            let r = try translate(point(a[0]), float(a[1]))
            return (pointJSON(r), r)
        case "Conformance.mirror":
            let r = try mirror(tree(a[0]))
            return (treeJSON(r), r)
        case "Conformance.bigEcho":
            let r = try bigEcho(big(a[0]))
            return (bigJSON(r), r)
        case "Conformance.rebox":
            let f = try fields(a[1], "Conformance.Box.mk")
            switch typeArgs {
            case ["Nat"]:
                let r = try rebox(Vorpa.nat, nat(a[0]), Box(value: nat(f[0]), count: nat(f[1])))
                return (ctor("Conformance.Box.mk", [natJSON(r.value), natJSON(r.count)]), r)
            case ["String"]:
                let r = try rebox(Vorpa.string, string(a[0]), Box(value: string(f[0]), count: nat(f[1])))
                return (ctor("Conformance.Box.mk", [textJSON("string", r.value), natJSON(r.count)]), r)
            default:
                throw HarnessError("no type arguments \(typeArgs) for rebox")
            }
        case "Conformance.counterNew":
            let r = try counterNew(nat(a[0]))
            return (.object(["opaque": .null]), r)
        case "Conformance.counterBump":
            let r = try counterBump(argument(a[0]) { _ in throw HarnessError("a Counter is bound") })
            return (.object(["opaque": .null]), r)
        case "Conformance.delay":
            let r = try delay(nat(a[0]))
            return (.object(["opaque": .null]), r)
        case "Conformance.force":
            let r = try force(argument(a[0]) { _ in throw HarnessError("a Thunk is bound") })
            return (natJSON(r), r)
        case "Conformance.delayText":
            let r = try delayText(string(a[0]))
            return (.object(["opaque": .null]), r)
        case "Conformance.forceText":
            let r = try forceText(argument(a[0]) { _ in throw HarnessError("a Thunk is bound") })
            return (textJSON("string", r), r)
        case "Conformance.counterValue":
            let r = try counterValue(argument(a[0]) { _ in throw HarnessError("a Counter is bound") })
            return (natJSON(r), r)
        case "Conformance.applyTwice":
            guard case .string("increment")? = a[0]["host_function"] else {
                throw HarnessError("applyTwice takes the host function increment")
            }
            let r = try applyTwice(increment, nat(a[1]))
            return (natJSON(r), r)
        case "Conformance.adder":
            let r = try adder(nat(a[0]))
            return (.object(["function": .null]), r)
        case "Conformance.remember":
            let r = try remember(string(a[0]), nat(a[1]))
            return (.object(["option": r.map(natJSON) ?? .null]), r as Any)
        case "Conformance.recall":
            let r = try recall(string(a[0]))
            return (natJSON(r), r)
        case "Conformance.predecessor":
            let r = try predecessor(nat(a[0]))
            return (natJSON(r), r)
        case "Conformance.askTwice":
            let r = try await askTwice(Asker(asks: asks), nat(a[0]), string(a[1]))
            return (.object(["pair": .array([textJSON("string", r.0), natJSON(r.1)])]), r)
        case "Conformance.charString":
            let r = try charString(char(a[0]))
            return (textJSON("string", r), r)
        case "Conformance.ofChars":
            let r = try ofChars(items(a[0], "list").map(char))
            return (textJSON("string", r), r)
        case "Conformance.chars":
            let r = try chars(string(a[0]))
            return (.object(["list": .array(r.map(charJSON))]), r)
        case "Conformance.charAt":
            let r = try charAt(string(a[0]), nat(a[1]))
            return (.object(["option": r.map(charJSON) ?? .null]), r as Any)
        case "Conformance.floatOfBits":
            let r = try floatOfBits(fixed(a[0], "uint64", UInt64.self))
            return (textJSON("float", floatText(r)), r)
        case "Conformance.floatToBits":
            let r = try floatToBits(argument(a[0], float))
            return (textJSON("uint64", "\(r)"), r)
        case "Conformance.floatRoundTrip":
            let r = try floatRoundTrip(fixed(a[0], "uint64", UInt64.self))
            return (textJSON("uint64", "\(r)"), r)
        case "Conformance.float32OfBits":
            let r = try float32OfBits(fixed(a[0], "uint32", UInt32.self))
            return (textJSON("float32", float32Text(r)), r)
        case "Conformance.float32ToBits":
            let r = try float32ToBits(argument(a[0], float32))
            return (textJSON("uint32", "\(r)"), r)
        case "Conformance.float32RoundTrip":
            let r = try float32RoundTrip(fixed(a[0], "uint32", UInt32.self))
            return (textJSON("uint32", "\(r)"), r)
        default:
            throw HarnessError("the table calls \(name), which this harness does not know")
        }
    }

    /// Replays one row; nil when it passed, else why not.
    func replay(_ row: VorpaJSON) async -> String? {
        guard case .array(let args)? = row["args"] else { return "a row without args" }
        var typeArgs: [String] = []
        if case .array(let types)? = row["type_args"] {
            typeArgs = types.compactMap { if case .string(let t) = $0 { return t } else { return nil } }
        }
        var outcome: VorpaJSON
        var raw: Any = VorpaUnit()
        do {
            if case .string(let name)? = row["apply"] {
                guard let f = bound[name] as? (VorpaNat) throws -> VorpaNat else {
                    return "no function bound as \(name)"
                }
                let r = try f(nat(args[0]))
                (outcome, raw) = (natJSON(r), r)
            } else if case .string(let name)? = row["call"] {
                (outcome, raw) = try await call(name, typeArgs, args)
            } else {
                return "a row without call or apply"
            }
            outcome = .object(["result": outcome])
        } catch let error as VorpaIOError {
            outcome = .object(["io_error": .string(error.message)])
        } catch let error as VorpaEIOError<String> {
            outcome = .object(["error": textJSON("string", error.value)])
        } catch let error as VorpaMalformed {
            // A refusal before Lean code runs: the row names a part of its message.
            guard case .string(let part)? = row["refused"] else { return "\(error)" }
            return error.message.contains(part) ? nil : "refused with \(error.message)"
        } catch {
            return "\(error)"
        }
        if row["refused"] != nil {
            return "got \(outcome), expected a refusal"
        }
        if case .array(let expected)? = row["asks"] {
            let asked = asks.take()
            if !matches(.array(asked), .array(expected)) {
                return "asked \(asked), expected \(expected)"
            }
        }
        var expected: VorpaJSON?
        for key in ["result", "io_error", "error"] {
            if let value = row[key] {
                expected = .object([key: value])
            }
        }
        guard let want = expected else { return "a row without an outcome" }
        if !matches(outcome, want) {
            return "got \(outcome), expected \(want)"
        }
        if case .string(let name)? = row["bind"] {
            bound[name] = raw
        }
        return nil
    }
}

final class ReplayTests: XCTestCase {
    /// A value a million levels deep crosses both ways (rebox hands it back as it came): the
    /// descriptors take it a level at a time, not by recursion, and so is it freed.
    func testMillionLevelsDeep() throws {
        _ = Replay()
        var tree = Tree.leaf
        for level in 0..<1_000_000 {
            tree = .node(left: .leaf, value: VorpaNat(UInt64(level)), right: tree)
        }
        var back = try rebox(Tree.vorpaType, tree, Box(value: .leaf, count: 1)).value
        var depth = 0
        var misplaced = 0
        while case .node(_, let value, let right) = back.case {
            if value != VorpaNat(UInt64(999_999 - depth)) {
                misplaced += 1
            }
            back = right
            depth += 1
        }
        XCTAssertEqual(depth, 1_000_000)
        XCTAssertEqual(misplaced, 0)
        // The walk let go of what came back a level at a time; the million levels of `tree` go
        // at once, as the function returns.
    }

    func testConformanceTable() async throws {
        guard let path = ProcessInfo.processInfo.environment["CONFORMANCE_TABLE"] else {
            throw HarnessError("set CONFORMANCE_TABLE to tests/conformance/calls.json")
        }
        let table = try JSONDecoder().decode(VorpaJSON.self, from: Data(contentsOf: URL(fileURLWithPath: path)))
        guard case .array(let rows)? = table["calls"] else { throw HarnessError("the table has no calls") }
        let replay = Replay()
        var passed = 0
        var failed = 0
        for (number, row) in rows.enumerated() {
            if let why = await replay.replay(row) {
                failed += 1
                print("row \(number + 1): \(why)")
            } else {
                passed += 1
            }
        }
        print("\(passed) passed, \(failed) failed")
        XCTAssertEqual(failed, 0)
    }

    /// Every way an async export ends gives its program up: answered, its handler failing, its
    /// task cancelled before it asks or while the handler waits (a handler that does not look at
    /// the cancellation). None is left waiting for an answer, however often it happens.
    func testAsyncProgramsGivenUp() async throws {
        _ = Replay()
        let one = VorpaNat(UInt64(1))
        let calls = 50
        for _ in 0..<calls {
            let (text, n) = try await askTwice(Asker(asks: Asks()), one, "x")
            XCTAssertTrue(text == "x!" && n == VorpaNat(UInt64(3)), "askTwice: \(text), \(n)")
        }
        XCTAssertEqual(VorpaProgram.outstandingAsync, 0, "answered")
        for _ in 0..<calls {
            do {
                _ = try await askTwice(FailingAsker(), one, "x")
                XCTFail("askTwice returned with a failing handler")
            } catch let error as HarnessError {
                XCTAssertEqual(error.description, "the handler refuses")
            }
        }
        XCTAssertEqual(VorpaProgram.outstandingAsync, 0, "a failing handler")
        for _ in 0..<calls {
            let task = Task {
                withUnsafeCurrentTask { $0?.cancel() }
                return try await askTwice(Asker(asks: Asks()), one, "x")
            }
            await XCTAssertThrowsCancellation(task)
        }
        XCTAssertEqual(VorpaProgram.outstandingAsync, 0, "a task cancelled before it asks")
        for round in 0..<calls {
            let asker = ParkedAsker()
            let task = Task { try await askTwice(asker, one, "x") }
            guard await eventually({ asker.isParked }) else {
                task.cancel()
                asker.open()
                return XCTFail("round \(round): the handler was never asked")
            }
            XCTAssertEqual(VorpaProgram.outstandingAsync, 1, "round \(round): the waiting program")
            task.cancel()
            let givenUp = await eventually({ VorpaProgram.outstandingAsync == 0 })
            asker.open()
            await XCTAssertThrowsCancellation(task)
            guard givenUp else {
                return XCTFail(
                    "round \(round): \(VorpaProgram.outstandingAsync) program still waits while the handler of its cancelled task runs")
            }
        }
        XCTAssertEqual(VorpaProgram.outstandingAsync, 0, "a task cancelled while the handler waits")
        let (text, n) = try await askTwice(Asker(asks: Asks()), one, "x")
        XCTAssertTrue(text == "x!" && n == VorpaNat(UInt64(3)), "askTwice afterwards: \(text), \(n)")
    }

    /// A closed handle is refused with the runtime's message for a dead handle, naming the
    /// function, the argument and the handle's place in it.
    func testClosedHandle() throws {
        _ = Replay()
        let counter = try counterNew(3)
        let live = try counterNew(4)
        XCTAssertEqual(try counterValue(counter), 3)
        counter.close()
        let refusals: [(String, () throws -> Void)] = [
            ("Conformance.counterValue: argument `c`: ", { _ = try counterValue(counter) }),
            ("Conformance.rebox: argument `b.value[1]`: ", {
                _ = try rebox(Vorpa.list(Counter.vorpaType), [], Box(value: [live, counter], count: 1))
            }),
        ]
        for (prefix, call) in refusals {
            XCTAssertThrowsError(try call()) { error in
                let message = (error as? VorpaMalformed)?.message ?? "\(error)"
                XCTAssertTrue(message.hasPrefix(prefix) && message.hasSuffix(" is not a live handle"), message)
            }
        }
    }
}

extension ReplayTests {
    /// A handle that a polymorphic function returns keeps the Lean type of the handles passed in
    /// its place (of none when they were of two), and a parameter of another Lean type refuses
    /// it, naming the function, the argument and the place; the program works on.
    func testHandleThroughPolymorphicFunction() throws {
        _ = Replay()
        let text = try delayText("text")
        let number = try delay(41)
        let kept = try rebox(Thunk.vorpaType, text, Box(value: text, count: 0))
        let listed = try rebox(Vorpa.list(Thunk.vorpaType), [number, number], Box(value: [number], count: 0))
        let mixed = try rebox(Thunk.vorpaType, text, Box(value: number, count: 0))
        let unknown = "a handle of a Lean type that is not known is not a value of type"
        let refusals: [(String, () throws -> Void)] = [
            ("Conformance.force: argument `t`: a handle of type Thunk String is not a value of type Thunk Nat",
             { _ = try force(kept.value) }),
            ("Conformance.forceText: argument `t`: a handle of type Thunk Nat is not a value of type Thunk String",
             { _ = try forceText(listed.value[1]) }),
            ("Conformance.force: argument `t`: \(unknown) Thunk Nat", { _ = try force(mixed.value) }),
            ("Conformance.forceText: argument `t`: \(unknown) Thunk String", { _ = try forceText(mixed.value) }),
            ("Conformance.rebox: argument `b.value`: a handle of type Thunk String is not a value of type Thunk Nat",
             { _ = try rebox(Thunk.vorpaType(held: "Thunk Nat"), number, Box(value: text, count: 0)) }),
        ]
        for (expected, call) in refusals {
            XCTAssertThrowsError(try call()) { error in
                XCTAssertEqual((error as? VorpaMalformed)?.message ?? "\(error)", expected)
            }
        }
        XCTAssertEqual(try forceText(kept.value), "text")
        XCTAssertEqual(try force(listed.value[0]), 41)
        let typed = try rebox(Thunk.vorpaType(held: "Thunk String"), text, Box(value: text, count: 0))
        XCTAssertEqual(try forceText(typed.value), "text")
    }
}

/// Fails unless `task` ends with the cancellation error.
func XCTAssertThrowsCancellation<T>(
    _ task: Task<T, Error>, file: StaticString = #filePath, line: UInt = #line
) async {
    do {
        _ = try await task.value
        XCTFail("the cancelled call returned", file: file, line: line)
    } catch is CancellationError {
    } catch {
        XCTFail("the cancelled call threw \(error)", file: file, line: line)
    }
}
