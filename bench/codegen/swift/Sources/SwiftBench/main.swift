// The cost of the Swift binding, measured against plain Swift in the same run (the two sides
// of each comparison take turns, and each keeps its least time), on the
// conformance program's package (bench/codegen/swift/run builds it for release):
//
// - a UInt32 addition through the generated function `addUint32`, against a direct call of its
//   C entry point (`conformance__call_l_Conformance_daddUInt32`, wire bytes in and out, as the
//   generated function calls it): the Swift side's overhead per call (goal: at most 3 times);
//   and, for scale, against the compiled Lean function itself (a C function of two uint32_t,
//   which Swift calls with no cost of its own, unlike cgo or ctypes);
// - a 1 MB ByteArray through `pushByte` (1 MB in, 1 MB and one byte out), against copying the
//   same bytes there and back in Swift: the throughput of large values (goal: at least 0.3
//   times). The C library's heap is warmed first, as the Python benchmark does, so that both
//   sides find freed megabytes to reuse;
// - with --big FIGURES, big values beside the Python binding, whose times bench/codegen/swift/run
//   measured just before into the JSON file FIGURES (goal: at most 2 times each): a Nat of 10^6
//   decimal digits parsed (`VorpaNat(text)`) and printed (`description`), a 256 MiB string through
//   `echo` and a 256 MiB ByteArray through `pushByte`.

import CompiledAdd
import Conformance
import ConformanceProgram
import Foundation
import VorpaKit

/// The exports need the store facility installed, though these never use it.
final class Quiet: ConformanceStore {
    func get(_ key: String) throws -> VorpaNat? { nil }
    func put(_ key: String, _ value: VorpaNat) throws {}
}

/// The CPU time of the process in seconds: a shared machine's load inflates wall time more
/// than the work.
func cpuTime() -> Double {
    var now = timespec()
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now)
    return Double(now.tv_sec) + Double(now.tv_nsec) / 1e9
}

/// The time per run of `number` runs of `body`.
func timed(_ number: Int, _ body: () throws -> Void) rethrows -> Double {
    let start = cpuTime()
    for _ in 0..<number {
        try body()
    }
    return (cpuTime() - start) / Double(number)
}

/// The least time per run of `body` over `rounds` rounds of `number` runs.
func best(_ number: Int, rounds: Int = 7, _ body: () throws -> Void) rethrows -> Double {
    var least = Double.infinity
    for _ in 0..<rounds {
        least = min(least, try timed(number, body))
    }
    return least
}

/// The least times per run of two bodies that take turns in each of 15 rounds: a slow spell of
/// a shared machine falls on both sides of a comparison, not on one alone.
func bestInTurns(
    _ firstNumber: Int, _ first: () throws -> Void, _ secondNumber: Int, _ second: () throws -> Void
) throws -> (Double, Double) {
    var least = (Double.infinity, Double.infinity)
    for _ in 0..<15 {
        least.0 = min(least.0, try timed(firstNumber, first))
        least.1 = min(least.1, try timed(secondNumber, second))
    }
    return least
}

/// Keeps a result alive, so that the optimiser does not drop the work that made it.
@inline(never)
func keep<T>(_ value: T) {
    withExtendedLifetime(value) {}
}

func main() throws {
    do {
        let block = [UInt8](repeating: 1, count: 8 << 20)
        keep(block)
    }
    setStore(Quiet())
    let sum = try addUint32(2, 3)
    precondition(sum == 5 && conformance__l_Conformance_daddUInt32(2, 3) == 5)
    var a: UInt32 = 2
    // The input the generated function writes: the two arguments, little-endian; the output
    // holds the sum alone.
    var input = [UInt8](repeating: 0, count: 8)
    let (binding, entry) = try bestInTurns(
        50_000, { a = try addUint32(a, 3) },
        130_000, {
            withUnsafeBytes(of: a.littleEndian) { input.replaceSubrange(0..<4, with: $0) }
            withUnsafeBytes(of: UInt32(3).littleEndian) { input.replaceSubrange(4..<8, with: $0) }
            var out = vorpa_buffer()
            let status = conformance__call_l_Conformance_daddUInt32(input, input.count, &out)
            guard status == 0, out.len == 4, let data = out.data else {
                throw VorpaMalformed("the entry point answered \(status)")
            }
            a = UInt32(data[0]) | UInt32(data[1]) << 8 | UInt32(data[2]) << 16 | UInt32(data[3]) << 24
            vorpa_buffer_free(&out)
        })
    let plain = best(2_000_000) {
        a = conformance__l_Conformance_daddUInt32(a, 3)
    }
    keep(a)
    print(String(format: "UInt32 add: binding %.0f ns, entry point %.0f ns, %.1f times (goal: at most 3); compiled function %.1f ns",
                 binding * 1e9, entry * 1e9, binding / entry, plain * 1e9))

    let data = [UInt8]((0..<(1 << 20)).map { UInt8(truncatingIfNeeded: $0) })
    let pushed = try pushByte(data, 1)
    precondition(pushed == data + [1])
    let (through, copied) = try bestInTurns(
        20, { keep(try pushByte(data, 1)) },
        60, {
            let there = data.withUnsafeBufferPointer { [UInt8]($0) }
            keep(there.withUnsafeBufferPointer { [UInt8]($0) })
        })
    let megabytes = Double(data.count) / 1e6
    print(String(format: "1 MB ByteArray: binding %.0f MB/s, copying %.0f MB/s, %.2f of it (goal: at least 0.3)",
                 megabytes / through, megabytes / copied, copied / through))

    if let at = CommandLine.arguments.firstIndex(of: "--big"), at + 1 < CommandLine.arguments.count {
        try bigValues(pythonFigures: CommandLine.arguments[at + 1])
    }
}

/// The text of 10^6 decimal digits and the 256 MiB values that big_values_python.py measures.
func bigValues(pythonFigures path: String) throws {
    let figures = try JSONSerialization.jsonObject(with: Data(contentsOf: URL(fileURLWithPath: path)))
    guard let python = figures as? [String: Double] else {
        throw VorpaMalformed("\(path) does not hold the Python binding's figures")
    }
    func row(_ name: String, _ seconds: Double) {
        let theirs = python[name] ?? .nan
        print(String(format: "%@: binding %.3f s, Python binding %.3f s, %.2f times (goal: at most 2)",
                     name, seconds, theirs, seconds / theirs))
    }
    var generator = SystemRandomNumberGenerator()
    let text = "9" + String((1..<1_000_000).map { _ in Character(Unicode.Scalar(UInt8.random(in: 48...57, using: &generator))) })
    var nat = VorpaNat(0)
    row("Nat of 10^6 digits parsed", best(1, rounds: 3) { nat = VorpaNat(text)! })
    let added = try addNat(nat, 0)
    precondition(added == nat)
    var printed = ""
    row("Nat of 10^6 digits printed", best(1, rounds: 3) { printed = nat.description })
    precondition(printed == text)

    let piece = "héllo, wörld ✓ "
    let string = String(repeating: piece, count: (256 << 20) / piece.utf8.count)
    row("256 MiB String echoed", try best(1, rounds: 3) { keep(try echo(string)) })
    let echoed = try echo(string)
    precondition(echoed == string)
    let bytes = [UInt8](repeating: 7, count: 256 << 20)
    row("256 MiB ByteArray pushed", try best(1, rounds: 3) { keep(try pushByte(bytes, 1)) })
}

try main()
