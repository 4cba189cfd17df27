// VorpaKit's locks across fork: the child has only the thread that forked, so a lock that another
// thread held at the fork would stay held in the child for ever, and its first call would hang.

#if canImport(Glibc)
import Glibc
#endif
import CVorpa
@testable import VorpaKit
import Foundation
import XCTest

#if os(Linux)
/// What a call that passes a Swift function or checks a facility does with VorpaKit's locks.
private func takeTheLocks(_ installed: VorpaInstalled) {
    let id = VorpaHost.register(function: nil, program: nil, failure: hostFailure) { _, _ in }
    _ = VorpaHost.function(id)
    VorpaHost.release(id)
    installed.add("fork.test")
    _ = try? installed.check("fork.test", operation: "op")
}

/// Forks a child that takes the locks and exits.
private func forkTakingTheLocks(_ installed: VorpaInstalled) -> pid_t {
    let pid = fork()
    if pid == 0 {
        takeTheLocks(installed)
        _exit(0)
    }
    return pid
}

/// How many of `children` did not exit within `patience` seconds in all (those are killed); a
/// child that exited must have exited 0.
private func hungChildren(_ children: [pid_t], patience: Double) -> Int {
    let deadline = Date().addingTimeInterval(patience)
    var hung = 0
    for pid in children {
        var status: Int32 = 0
        while waitpid(pid, &status, WNOHANG) == 0 {
            if Date() > deadline {
                kill(pid, SIGKILL)
                waitpid(pid, &status, 0)
                hung += 1
                break
            }
            usleep(1_000)
        }
    }
    return hung
}

/// A flag that the test sets once and its threads read.
private final class Stop: @unchecked Sendable {
    private let flag = UnsafeMutablePointer<Int32>.allocate(capacity: 1)

    init() {
        flag.initialize(to: 0)
    }

    deinit {
        flag.deallocate()
    }

    var stopped: Bool {
        vorpa_swift_flag_load(flag) != 0
    }

    func set() {
        vorpa_swift_flag_set(flag)
    }
}

final class ForkTests: XCTestCase {
    /// A child forked while another thread holds a lock on purpose finds it free: the fork waits
    /// for it to be released.
    func testForkWhileALockIsHeld() {
        let installed = VorpaInstalled()
        let locks = [("the callback table", VorpaHost.table.lock), ("the installed facilities", installed.lock)]
        for (name, lock) in locks {
            let held = DispatchSemaphore(value: 0)
            let holder = Thread {
                lock.lock()
                held.signal()
                usleep(100_000)
                lock.unlock()
            }
            holder.start()
            held.wait()
            let child = forkTakingTheLocks(installed)
            XCTAssertEqual(hungChildren([child], patience: 10), 0, "a child forked while \(name) was held hangs")
        }
        takeTheLocks(installed)
    }

    /// Children forked while threads take the locks all finish.
    func testForksWhileThreadsCall() {
        let installed = VorpaInstalled()
        let done = DispatchGroup()
        let stop = Stop()
        for _ in 0..<4 {
            done.enter()
            Thread {
                while !stop.stopped {
                    takeTheLocks(installed)
                }
                done.leave()
            }.start()
        }
        var children: [pid_t] = []
        for _ in 0..<200 {
            children.append(forkTakingTheLocks(installed))
            usleep(500)
        }
        XCTAssertEqual(hungChildren(children, patience: 20), 0, "children hang in VorpaKit's locks")
        stop.set()
        done.wait()
        takeTheLocks(installed)
    }
}
#endif
