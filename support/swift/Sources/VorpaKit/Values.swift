import CVorpa
import Foundation

/// Lean's Unit.
public struct VorpaUnit: Hashable, Sendable {
    public init() {}
}

/// Lean's Except: an error or a value.
public enum VorpaExcept<E, V> {
    case error(E)
    case ok(V)
}

extension VorpaExcept: Equatable where E: Equatable, V: Equatable {}

extension VorpaExcept: Hashable where E: Hashable, V: Hashable {}

extension VorpaExcept: Sendable where E: Sendable, V: Sendable {}

/// A Lean value that stays in the runtime, held by its handle: a value of an opaque type. The
/// handle is given back when the last reference goes, or at once by `close()`.
public final class VorpaOpaque: @unchecked Sendable {
    private let lock = NSLock()
    private let id: UInt64
    private var closed = false
    /// The Lean type it was returned as ("IO Nat", "Thunk String"), where the binding knows it:
    /// a parameter of another Lean type refuses it.
    public let leanType: String?

    init(id: UInt64, leanType: String? = nil) {
        self.id = id
        self.leanType = leanType
    }

    /// Refuses the handle where a value of another Lean type is expected: Lean code would take
    /// its object for something else.
    func checkHeld(_ expected: String?) throws {
        if let expected = expected, let held = leanType, held != expected {
            throw VorpaMalformed("a handle of type \(held) is not a value of type \(expected)")
        }
    }

    deinit {
        if !closed {
            vorpa_handle_release(id)
        }
    }

    /// Gives the value back to the runtime now; passing it afterwards fails with
    /// `VorpaMalformed`.
    public func close() {
        lock.lock()
        let open = !closed
        closed = true
        lock.unlock()
        if open {
            vorpa_handle_release(id)
        }
    }

    /// The handle to write into a message. A message that the program takes over gets a handle
    /// of its own, so that this value stays usable.
    func handle(taken: Bool) throws -> UInt64 {
        lock.lock()
        defer { lock.unlock() }
        if closed {
            throw VorpaMalformed("\(id) is not a live handle")
        }
        if !taken {
            return id
        }
        let clone = vorpa_handle_clone(id)
        if clone == 0 {
            throw VorpaMalformed("\(id) is not a live handle")
        }
        return clone
    }
}
