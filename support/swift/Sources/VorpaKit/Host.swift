import CVorpa
import Foundation

/// The Swift functions that the program calls, by callback id: facility operations and Swift
/// functions passed to Lean as values. The runtime calls them through the host's entry points,
/// installed once per process, and counts its references to them with retain and release.
enum VorpaHost {
    final class Callback: @unchecked Sendable {
        /// The Swift function itself, when it was passed as a value.
        let function: Any?
        /// The program whose calls it answers: the Lean functions among its arguments are
        /// called through it.
        let program: VorpaProgram?
        /// Reads the arguments, runs the function and writes its answer.
        let answer: (inout VorpaReader, inout VorpaWriter) throws -> Void
        /// The text of a failed call, which reaches the runtime.
        let failure: (Error) -> String
        var references = 1  // guarded by the lock

        init(
            function: Any?, program: VorpaProgram?,
            answer: @escaping (inout VorpaReader, inout VorpaWriter) throws -> Void,
            failure: @escaping (Error) -> String
        ) {
            self.function = function
            self.program = program
            self.answer = answer
            self.failure = failure
        }
    }

    /// The live callbacks by id, and the id the next one gets; every use holds the lock.
    final class Table: @unchecked Sendable {
        let lock = VorpaForkSafeLock(.leaf)
        var callbacks: [UInt64: Callback] = [:]
        var nextId: UInt64 = 1
    }

    static let table = Table()

    /// Installs the entry points, the first time only.
    static let installed: Bool = {
        vorpa_set_host(
            { callback, input, length, out in VorpaHost.dispatch(callback, input, length, out) },
            { callback in VorpaHost.retain(callback) },
            { callback in VorpaHost.release(callback) })
        return true
    }()

    /// A new callback with one reference, which the caller holds.
    static func register(
        function: Any?, program: VorpaProgram?, failure: @escaping (Error) -> String,
        answer: @escaping (inout VorpaReader, inout VorpaWriter) throws -> Void
    ) -> UInt64 {
        let callback = Callback(function: function, program: program, answer: answer, failure: failure)
        table.lock.lock()
        defer { table.lock.unlock() }
        let id = table.nextId
        table.nextId += 1
        table.callbacks[id] = callback
        return id
    }

    /// Makes `answer` what the live callback `id` runs from now on, keeping its references; the
    /// implementation it replaces goes once the calls already running with it have ended.
    static func replace(
        _ id: UInt64, failure: @escaping (Error) -> String,
        answer: @escaping (inout VorpaReader, inout VorpaWriter) throws -> Void
    ) {
        table.lock.lock()
        defer { table.lock.unlock() }
        guard let previous = table.callbacks[id] else { return }
        let callback = Callback(
            function: previous.function, program: previous.program, answer: answer, failure: failure)
        callback.references = previous.references
        table.callbacks[id] = callback
    }

    static func retain(_ id: UInt64) {
        table.lock.lock()
        defer { table.lock.unlock() }
        table.callbacks[id]?.references += 1
    }

    static func release(_ id: UInt64) {
        table.lock.lock()
        defer { table.lock.unlock() }
        guard let callback = table.callbacks[id] else { return }
        callback.references -= 1
        if callback.references == 0 {
            table.callbacks[id] = nil
        }
    }

    /// The Swift function passed as a value under `id`, while the callback is live.
    static func function(_ id: UInt64) -> Any? {
        lookup(id)?.function
    }

    /// The number of Swift functions that the runtime can call now.
    static var liveCallbacks: Int {
        table.lock.lock()
        defer { table.lock.unlock() }
        return table.callbacks.count
    }

    private static func lookup(_ id: UInt64) -> Callback? {
        table.lock.lock()
        defer { table.lock.unlock() }
        return table.callbacks[id]
    }

    /// Runs on whichever thread Lean calls from; no error may escape into the runtime.
    static func dispatch(
        _ id: UInt64, _ input: UnsafePointer<UInt8>?, _ length: Int,
        _ out: UnsafeMutablePointer<vorpa_buffer>?
    ) -> Int32 {
        guard let callback = lookup(id) else {
            return fill(out, Array("\(id) is not a live callback of VorpaKit".utf8), status: 2)
        }
        var reader = VorpaReader(
            UnsafeBufferPointer(start: input, count: input == nil ? 0 : length), program: callback.program)
        var writer = VorpaWriter(taken: true, program: callback.program)
        do {
            try callback.answer(&reader, &writer)
            return fill(out, writer.bytes, status: 0)
        } catch {
            return fill(out, Array(callback.failure(error).utf8), status: 2)
        }
    }

    private static func fill(
        _ out: UnsafeMutablePointer<vorpa_buffer>?, _ bytes: [UInt8], status: Int32
    ) -> Int32 {
        guard let out = out else { return status }
        let data = vorpa_buffer_alloc(out, bytes.count)
        if let data = data, !bytes.isEmpty {
            data.initialize(from: bytes, count: bytes.count)
        }
        return status
    }
}

/// The text of a failed Swift function that is not an IO operation: the program ends with it,
/// so it names the error's type.
func hostFailure(_ error: Error) -> String {
    "\(type(of: error)): \(error)"
}
