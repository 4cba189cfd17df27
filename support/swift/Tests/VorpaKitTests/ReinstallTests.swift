// A facility installed again while other threads call it: the runtime reads the operation's
// callback from the program's slot and dispatches to it, as the compiled program does.

import CVorpa
@testable import VorpaKit
import Foundation
import XCTest

/// Counts the implementations that are gone.
final class Freed: @unchecked Sendable {
    private let lock = NSLock()
    private var count = 0

    func add() {
        lock.lock()
        count += 1
        lock.unlock()
    }

    var value: Int {
        lock.lock()
        defer { lock.unlock() }
        return count
    }
}

/// An implementation's captured state, counted when it goes.
final class Implementation: @unchecked Sendable {
    let answer: UInt32
    let freed: Freed

    init(answer: UInt32, freed: Freed) {
        self.answer = answer
        self.freed = freed
    }

    deinit {
        freed.add()
    }
}

/// The slot in which the program keeps the callback of its one facility operation.
final class Slot: @unchecked Sendable {
    private let lock = NSLock()
    private var callback: UInt64 = 0

    func set(_ id: UInt64) {
        lock.lock()
        callback = id
        lock.unlock()
    }

    func get() -> UInt64 {
        lock.lock()
        defer { lock.unlock() }
        return callback
    }
}

final class ReinstallTests: XCTestCase {
    func testReinstallingWhileThreadsCall() throws {
        let program = VorpaProgram(types: nil)
        let slot = Slot()
        let freed = Freed()
        let install = { (impl: Implementation) in
            program.hostExtern({ _, callback in slot.set(callback) }, index: 0,
                               returns: .value(Vorpa.uint32)) { _ in impl.answer }
        }
        let before = VorpaProgram.liveCallbacks
        install(Implementation(answer: 7, freed: freed))
        let reinstalls = 2000
        let callers = 4
        let failures = Freed()
        let calls = Freed()
        let done = DispatchGroup()
        let stop = Slot()
        for _ in 0..<callers {
            DispatchQueue.global().async(group: done) {
                while stop.get() == 0 {
                    var out = vorpa_buffer()
                    let status = VorpaHost.dispatch(slot.get(), nil, 0, &out)
                    let bytes = takeBuffer(&out)
                    if status != 0 || bytes != [7, 0, 0, 0] {
                        failures.add()
                    }
                    calls.add()
                }
            }
        }
        while calls.value < 100 {
            usleep(100)
        }
        for _ in 0..<reinstalls {
            install(Implementation(answer: 7, freed: freed))
        }
        stop.set(1)
        done.wait()
        XCTAssertEqual(failures.value, 0, "of \(calls.value) calls")
        XCTAssertEqual(freed.value, reinstalls, "every replaced implementation is freed")
        XCTAssertEqual(VorpaProgram.liveCallbacks, before + 1, "one callback for the operation")
    }
}
