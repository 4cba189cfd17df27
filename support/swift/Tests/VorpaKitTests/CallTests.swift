// Calls of the program as a generated function makes them, over entry points that answer as the
// runtime does: its refusals named by the caller, and async programs that are abandoned, never
// left waiting, when the task is cancelled, the handler throws or an operation does not read.

@testable import VorpaKit
import CVorpa
import Foundation
import XCTest

/// The resumptions that the program abandoned.
final class Abandoned: @unchecked Sendable {
    private let lock = NSLock()
    private var ids: [UInt64] = []

    func add(_ id: UInt64) {
        lock.lock()
        ids.append(id)
        lock.unlock()
    }

    var value: [UInt64] {
        lock.lock()
        defer { lock.unlock() }
        return ids
    }
}

/// An entry point that answers `status` and `out` whatever its input, in a buffer of the
/// runtime's, as the program's entry points do.
func answering(_ status: Int32, _ out: [UInt8]) -> VorpaCall {
    { _, _, buffer in
        if let data = vorpa_buffer_alloc(buffer, out.count), !out.isEmpty {
            data.initialize(from: out, count: out.count)
        }
        return status
    }
}

/// The step of an async program that asks for an operation and waits under `resumption`.
func asking(_ operation: [UInt8], _ resumption: UInt64) -> [UInt8] {
    var w = VorpaWriter(taken: false, program: nil)
    w.u8(1)
    w.raw(operation)
    w.u64(resumption)
    return w.bytes
}

final class CallTests: XCTestCase {
    func testRuntimeRefusalNamesTheCaller() {
        let program = VorpaProgram(types: nil)
        XCTAssertThrowsError(
            try program.invoke(
                answering(1, Array("7 is not a live handle".utf8)), typeArgs: [], args: { _ in },
                returns: .value(Vorpa.nat))
        ) { error in
            XCTAssertEqual(
                (error as? VorpaMalformed)?.message,
                "VorpaKitTests.testRuntimeRefusalNamesTheCaller: 7 is not a live handle")
        }
    }

    func testReadinessIsConfirmedOnlyAfterEveryCheckPassed() {
        let installed = VorpaInstalled()
        XCTAssertFalse(installed.confirmed)
        XCTAssertThrowsError(try installed.check("m.store", operation: "get")) { error in
            XCTAssertEqual(
                error as? VorpaMissingFacility, VorpaMissingFacility(facility: "m.store", operation: "get"))
        }
        installed.add("m.store")
        XCTAssertNoThrow(try installed.check("m.store", operation: "get"))
        XCTAssertFalse(installed.confirmed)
        installed.confirm()
        XCTAssertTrue(installed.confirmed)
    }

    func testAbandonedAsyncPrograms() async {
        let cases: [(name: String, step: [UInt8], perform: @Sendable (UInt32) async throws -> VorpaAnswer, error: String)] = [
            ("the task is cancelled", asking([5, 0, 0, 0], 42), { _ in
                withUnsafeCurrentTask { $0?.cancel() }
                return VorpaAnswer { w in w.u32(1) }
            }, "CancellationError()"),
            ("the handler throws", asking([5, 0, 0, 0], 43), { _ in
                throw VorpaIOError("no answer")
            }, "no answer"),
            ("the operation does not read", asking([5, 0], 44), { _ in
                VorpaAnswer { w in w.u32(1) }
            }, "the result is malformed: wire data ends after 11 bytes; 8 more expected"),
        ]
        // The runtime refuses an answer to a resumption it does not know, named by the caller.
        let program = VorpaProgram(types: nil)
        do {
            _ = try await program.driveAsync(
                answering(0, asking([5, 0, 0, 0], 1 << 62)), typeArgs: [], args: { _ in },
                op: Vorpa.uint32, value: Vorpa.uint32) { _ in VorpaAnswer { w in w.u32(1) } }
            XCTFail("an answer to no resumption was taken")
        } catch {
            XCTAssertEqual(
                (error as? VorpaMalformed)?.message,
                "VorpaKitTests.testAbandonedAsyncPrograms: \(UInt64(1) << 62) is not a live resumption: it was resumed or cancelled already")
        }
        for (index, c) in cases.enumerated() {
            let abandoned = Abandoned()
            let program = VorpaProgram(types: nil, cancelAsync: { abandoned.add($0) })
            let task = Task {
                try await program.driveAsync(
                    answering(0, c.step), typeArgs: [], args: { _ in }, op: Vorpa.uint32,
                    value: Vorpa.uint32, c.perform)
            }
            do {
                let value = try await task.value
                XCTFail("\(c.name): answered \(value)")
            } catch {
                XCTAssertEqual("\(error)", c.error, c.name)
            }
            XCTAssertEqual(abandoned.value, [42 + UInt64(index)], c.name)
        }
    }

    /// A task cancelled while its handler runs abandons the program at once, before the handler
    /// ends, and the handler's late answer resumes nothing.
    func testCancelledWhileTheHandlerRuns() async {
        let abandoned = Abandoned()
        let started = Abandoned()
        let program = VorpaProgram(types: nil, cancelAsync: { abandoned.add($0) })
        let task = Task {
            try await program.driveAsync(
                answering(0, asking([5, 0, 0, 0], 45)), typeArgs: [], args: { _ in },
                op: Vorpa.uint32, value: Vorpa.uint32
            ) { _ in
                started.add(1)
                while abandoned.value.isEmpty {
                    await Task.yield()
                }
                return VorpaAnswer { w in w.u32(1) }
            }
        }
        while started.value.isEmpty {
            await Task.yield()
        }
        task.cancel()
        do {
            let value = try await task.value
            XCTFail("answered \(value)")
        } catch {
            XCTAssertTrue(error is CancellationError, "\(error)")
        }
        XCTAssertEqual(abandoned.value, [45])
    }
}
