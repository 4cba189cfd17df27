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
/// handle is given back when the last reference goes, or at once by `close()`. It takes no lock,
/// so that a child forked while another thread uses it can use it too: the runtime never gives
/// an id twice, so a handle closed while a call takes it is refused by the runtime as dead.
public final class VorpaOpaque: @unchecked Sendable {
    private let id: UInt64
    /// Set once the handle is given back.
    private let closed = UnsafeMutablePointer<Int32>.allocate(capacity: 1)
    /// The Lean type it was returned as ("IO Nat", "Thunk String"), where the binding knows it:
    /// a parameter of another Lean type refuses it.
    public let leanType: String?

    init(id: UInt64, leanType: String? = nil) {
        self.id = id
        self.leanType = leanType
        closed.initialize(to: 0)
    }

    /// Refuses the handle where a value of another Lean type is expected, or of one it does not
    /// know: Lean code would take its object for something else.
    func checkHeld(_ expected: String) throws {
        guard let held = leanType else {
            throw VorpaMalformed("a handle of a Lean type that is not known is not a value of type \(expected)")
        }
        if held != expected {
            throw VorpaMalformed("a handle of type \(held) is not a value of type \(expected)")
        }
    }

    deinit {
        if vorpa_swift_flag_load(closed) == 0 {
            vorpa_handle_release(id)
        }
        closed.deallocate()
    }

    /// Gives the value back to the runtime now; passing it afterwards fails with
    /// `VorpaMalformed`.
    public func close() {
        if vorpa_swift_flag_exchange(closed) == 0 {
            vorpa_handle_release(id)
        }
    }

    /// The handle to write into a message. A message that the program takes over gets a handle
    /// of its own, so that this value stays usable.
    func handle(taken: Bool) throws -> UInt64 {
        if vorpa_swift_flag_load(closed) != 0 {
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
