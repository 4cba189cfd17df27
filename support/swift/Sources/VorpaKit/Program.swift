import CVorpa
import Foundation

/// A call of one entry point of the program, the entry point itself: the input bytes in, its
/// status and output out, in the runtime's buffer, which the caller frees.
public typealias VorpaCall = (UnsafePointer<UInt8>?, Int, UnsafeMutablePointer<vorpa_buffer>?) -> Int32

/// What a function of the program returns, by the kind of its Lean result: a plain value, an IO
/// action or an EIO action. It reads an export's output, and writes a facility method's answer.
/// A plain value, the common result, is read straight by its type, with no closure made per call;
/// the reading is inlinable, so that the generated function's call is specialised for its type.
public struct VorpaReturns<T> {
    @usableFromInline let type: VorpaType<T>
    /// How an IO or EIO action wraps its result; nil for a plain value.
    @usableFromInline let action: VorpaAction<T>?

    @usableFromInline init(type: VorpaType<T>, action: VorpaAction<T>?) {
        self.type = type
        self.action = action
    }

    @inlinable
    public static func value(_ t: VorpaType<T>) -> VorpaReturns<T> {
        VorpaReturns(type: t, action: nil)
    }

    public static func io(_ t: VorpaType<T>) -> VorpaReturns<T> {
        VorpaReturns(
            type: t,
            action: VorpaAction(
                read: { r in
                    let tag = try r.u8()
                    switch tag {
                    case 1:
                        return try whole(t, &r)
                    case 0:
                        // The IO error record: the error's handle, then its text, all Swift keeps.
                        vorpa_handle_release(try r.u64())
                        let text = try Vorpa.readString(&r)
                        try r.finish()
                        throw VorpaIOError(text)
                    default:
                        throw VorpaMalformed("invalid Except tag \(tag)")
                    }
                },
                answer: { w, run in
                    let value = try run()
                    w.u8(1)
                    try t.encode(&w, value)
                },
                // The program sees IO.userError with this text, as if Lean code had thrown it.
                failure: { error in (error as? VorpaIOError)?.message ?? "\(error)" }))
    }

    public static func eio<E>(_ e: VorpaType<E>, _ t: VorpaType<T>) -> VorpaReturns<T> {
        VorpaReturns(
            type: t,
            action: VorpaAction(
                read: { r in
                    let tag = try r.u8()
                    switch tag {
                    case 1:
                        return try whole(t, &r)
                    case 0:
                        throw VorpaEIOError(try whole(e, &r))
                    default:
                        throw VorpaMalformed("invalid Except tag \(tag)")
                    }
                },
                answer: { w, run in
                    let value: T
                    do {
                        value = try run()
                    } catch let failure as VorpaEIOError<E> {
                        w.u8(0)
                        try e.encode(&w, failure.value)
                        return
                    }
                    w.u8(1)
                    try t.encode(&w, value)
                },
                failure: hostFailure))
    }

    /// The result in the whole output of an export; a failed IO or EIO action throws.
    @inlinable
    func read(_ r: inout VorpaReader) throws -> T {
        guard let action = action else { return try whole(type, &r) }
        return try action.read(&r)
    }

    /// Runs a facility method and writes its answer.
    func answer(_ w: inout VorpaWriter, _ run: () throws -> T) throws {
        guard let action = action else { return try type.encode(&w, try run()) }
        try action.answer(&w, run)
    }

    /// The text of a failed facility method, which reaches the runtime.
    var failure: (Error) -> String {
        action?.failure ?? hostFailure
    }
}

/// The wrapping of an IO or EIO action's result: one object, counted once when the result's
/// description is copied into a call.
@usableFromInline
final class VorpaAction<T> {
    @usableFromInline let read: (inout VorpaReader) throws -> T
    let answer: (inout VorpaWriter, () throws -> T) throws -> Void
    let failure: (Error) -> String

    init(
        read: @escaping (inout VorpaReader) throws -> T,
        answer: @escaping (inout VorpaWriter, () throws -> T) throws -> Void,
        failure: @escaping (Error) -> String
    ) {
        self.read = read
        self.answer = answer
        self.failure = failure
    }
}

/// One whole value of the type: nothing may follow it.
/// The Lean code ran: bytes it wrote that do not read as the result's type must not pass for a
/// call refused before it ran.
@inlinable
func resultOf<T>(_ read: () throws -> T) throws -> T {
    do {
        return try read()
    } catch let error as VorpaMalformed {
        throw VorpaMalformed("the result is malformed: \(error.message)")
    }
}

@inlinable
func whole<T>(_ t: VorpaType<T>, _ r: inout VorpaReader) throws -> T {
    let value = try t.decode(&r)
    try r.finish()
    return value
}

/// The answer to an operation of an async program, written when the program resumes.
public struct VorpaAnswer {
    let write: (inout VorpaWriter) throws -> Void

    public init(_ write: @escaping (inout VorpaWriter) throws -> Void) {
        self.write = write
    }
}

/// The facilities that the host has installed, checked before every call of an export.
/// A facility once installed stays installed: when every check has passed, `confirm` spares
/// the calls after it the checks, whose lock and hashing would cost more than the call itself.
public final class VorpaInstalled: @unchecked Sendable {
    let lock = VorpaForkSafeLock(.leaf)
    private var facilities: Set<String> = []
    private let complete = UnsafeMutablePointer<Int32>.allocate(capacity: 1)

    public init() {
        complete.initialize(to: 0)
    }

    deinit {
        complete.deallocate()
    }

    /// Whether every facility was found installed before.
    public var confirmed: Bool {
        vorpa_swift_flag_load(complete) != 0
    }

    /// Notes that every facility was found installed.
    public func confirm() {
        vorpa_swift_flag_set(complete)
    }

    public func add(_ facility: String) {
        lock.lock()
        defer { lock.unlock() }
        facilities.insert(facility)
    }

    /// Throws `VorpaMissingFacility` unless the facility was added.
    public func check(_ facility: String, operation: String) throws {
        lock.lock()
        let present = facilities.contains(facility)
        lock.unlock()
        if !present {
            throw VorpaMissingFacility(facility: facility, operation: operation)
        }
    }
}

/// A compiled program, as a generated package calls it: its exports through their entry points,
/// its async programs step by step, the host's facility methods, its `main`, and the Lean
/// closures it hands out.
public final class VorpaProgram: @unchecked Sendable {
    /// The program's loaded type table.
    let types: OpaquePointer?
    /// Held around the registration of the facility operations' callbacks.
    private let lock = VorpaForkSafeLock(.holdsCallbacks)
    private var hostExterns: [Int: UInt64] = [:]
    /// Abandons a waiting async program by its resumption.
    private let cancelAsync: @Sendable (UInt64) -> Void

    public convenience init(types: OpaquePointer?) {
        self.init(types: types, cancelAsync: { _ = vorpa_async_cancel($0) })
    }

    init(types: OpaquePointer?, cancelAsync: @escaping @Sendable (UInt64) -> Void) {
        _ = VorpaHost.installed
        self.types = types
        self.cancelAsync = cancelAsync
    }

    /// Calls an export: the type arguments' expressions, then the arguments that `args` writes,
    /// make its input; `returns` reads its output.
    /// A refusal of the runtime names the generated function that called, `function` of the
    /// module of `fileID`. Always inlined: a call of a small export costs about a tenth more
    /// through a function of its own.
    @inlinable @inline(__always)
    public func invoke<T>(
        _ call: VorpaCall, typeArgs: [[UInt8]], args: (inout VorpaWriter) throws -> Void,
        returns: VorpaReturns<T>, function: String = #function, fileID: String = #fileID
    ) throws -> T {
        // The output is read where the runtime wrote it.
        var out = vorpa_buffer()
        defer { vorpa_buffer_free(&out) }
        let instances = typeArgs.isEmpty ? nil : VorpaInstances()
        try run(call, typeArgs: typeArgs, args: args, caller: VorpaCaller(function, fileID), into: &out, instances: instances)
        var r = VorpaReader(out.written, program: self)
        r.instances = instances
        return try withExtendedLifetime(instances) { try resultOf { try returns.read(&r) } }
    }

    /// Runs the async program that an export returns: each operation it asks for goes to
    /// `perform`, whose answer resumes it, until it is done with a value of `value`. An error of
    /// `perform`, the cancellation of the task, or an operation that does not read as its type
    /// abandons the program, and the export throws: no program is left waiting for an answer.
    public func driveAsync<Op, T>(
        _ call: VorpaCall, typeArgs: [[UInt8]], args: (inout VorpaWriter) throws -> Void,
        op: VorpaType<Op>, value: VorpaType<T>, function: String = #function,
        fileID: String = #fileID, _ perform: (Op) async throws -> VorpaAnswer
    ) async throws -> T {
        let caller = VorpaCaller(function, fileID)
        var first = vorpa_buffer()
        // A refusal leaves its reason in the buffer too.
        defer { vorpa_buffer_free(&first) }
        let instances = typeArgs.isEmpty ? nil : VorpaInstances()
        try run(call, typeArgs: typeArgs, args: args, caller: caller, into: &first, instances: instances)
        var step = takeBuffer(&first)
        while true {
            let operation: Op
            let resumption: UInt64
            switch try readStep(step, op: op, value: value, instances: instances) {
            case .done(let result):
                return result
            case .asks(let asked, let waiting):
                (operation, resumption) = (asked, waiting)
            }
            var w = VorpaWriter(taken: true, program: self)
            // A cancellation while the handler runs abandons the program at once; the answer
            // that the handler may still give then resumes nothing.
            let waiting = VorpaWaiting(resumption, cancelAsync)
            do {
                try Task.checkCancellation()
                let answer = try await withTaskCancellationHandler {
                    try await perform(operation)
                } onCancel: {
                    waiting.abandon()
                }
                try answer.write(&w)
                guard waiting.answer() else { throw CancellationError() }
            } catch {
                waiting.abandon()
                throw error
            }
            var out = vorpa_buffer()
            let status = vorpa_async_resume(resumption, w.bytes, w.bytes.count, &out)
            step = takeBuffer(&out)
            if status != 0 {
                throw VorpaMalformed("\(caller.name): \(String(decoding: step, as: UTF8.self))")
            }
        }
    }

    /// Makes `body` the implementation of the facility operation `index`, which `install`, the
    /// program's installer, registers. Installed again, the operation keeps its callback and
    /// only its implementation changes, so that a call already on its way finds a live one.
    public func hostExtern<T>(
        _ install: (Int, UInt64) -> Void, index: Int, returns: VorpaReturns<T>,
        _ body: @escaping (inout VorpaReader) throws -> T
    ) {
        let answer: (inout VorpaReader, inout VorpaWriter) throws -> Void = { r, w in
            try returns.answer(&w) {
                let value = try body(&r)
                try r.finish()
                return value
            }
        }
        lock.lock()
        defer { lock.unlock() }
        if let callback = hostExterns[index] {
            VorpaHost.replace(callback, failure: returns.failure, answer: answer)
            return
        }
        let callback = VorpaHost.register(
            function: nil, program: self, failure: returns.failure, answer: answer)
        install(index, callback)
        hostExterns[index] = callback
    }

    /// Runs the program's `main` with `args` (without the program's name); its exit code.
    public func runMain(
        _ main: (Int, UnsafePointer<UnsafePointer<CChar>?>?) -> Int32, _ args: [String]
    ) throws -> Int32 {
        var arguments: [UnsafeMutablePointer<CChar>] = []
        defer {
            for argument in arguments {
                argument.deallocate()
            }
        }
        for arg in args {
            let text = Array(arg.utf8CString)
            if text.dropLast().contains(0) {
                throw VorpaMalformed("an argument of main cannot hold a NUL character: \(arg.debugDescription)")
            }
            let copy = UnsafeMutablePointer<CChar>.allocate(capacity: text.count)
            copy.initialize(from: text, count: text.count)
            arguments.append(copy)
        }
        let pointers: [UnsafePointer<CChar>?] = arguments.map { UnsafePointer($0) }
        return pointers.withUnsafeBufferPointer { main($0.count, $0.baseAddress) }
    }

    /// The number of async programs of the process that wait for an answer.
    public static var outstandingAsync: Int {
        Int(vorpa_async_outstanding())
    }

    /// The number of Swift functions that the runtime can call now.
    public static var liveCallbacks: Int {
        VorpaHost.liveCallbacks
    }

    /// The output of an entry point for the input that the type arguments and `args` write; the
    /// reason as `VorpaMalformed` when the program refused the input. The handles that the
    /// arguments of a polymorphic function write note their instances in `instances`, for the
    /// reading of the output.
    /// It is inlinable, so that the writing of the arguments is specialised for them.
    @inlinable
    func run(
        _ call: VorpaCall, typeArgs: [[UInt8]], args: (inout VorpaWriter) throws -> Void,
        caller: VorpaCaller, into out: inout vorpa_buffer, instances: VorpaInstances?
    ) throws {
        try withUnsafeTemporaryAllocation(byteCount: 64, alignment: 1) { front in
            var w = VorpaWriter(taken: false, program: self, front: front)
            w.instances = instances
            defer {
                if !w.lent.isEmpty {
                    w.giveBackLent()
                }
            }
            for typeArg in typeArgs {
                w.raw(typeArg)
            }
            try args(&w)
            let status = w.withBytes { call($0.baseAddress, $0.count, &out) }
            if status != 0 {
                throw caller.refusal(out)
            }
        }
    }

    /// One step of an async program: its value, or the operation it asks for and the
    /// resumption that waits for the answer. A step that does not read as either abandons it.
    private func readStep<Op, T>(
        _ step: [UInt8], op: VorpaType<Op>, value: VorpaType<T>, instances: VorpaInstances?
    ) throws -> AsyncStep<Op, T> {
        try VorpaReader.reading(step, program: self, instances: instances) { r in
            let kind = try r.u8()
            if kind == 0 {
                return .done(try resultOf { try whole(value, &r) })
            }
            guard kind == 1 else {
                throw VorpaMalformed("the result is malformed: invalid async step kind \(kind)")
            }
            do {
                return try resultOf {
                    let operation = try op.decode(&r)
                    let resumption = try r.u64()
                    try r.finish()
                    return .asks(operation, resumption)
                }
            } catch {
                // The resumption ends the step, whatever the operation's bytes before it are.
                if step.count >= 9 {
                    cancelAsync(try VorpaReader.reading(Array(step.suffix(8)), program: nil) { try $0.u64() })
                }
                throw error
            }
        }
    }

    /// Applies a Lean closure that Swift holds, by handle, to the arguments that `args` writes.
    func callClosure(
        _ handle: UInt64, type: [UInt8], args: (inout VorpaWriter) throws -> Void
    ) throws -> [UInt8] {
        var w = VorpaWriter(taken: false, program: self)
        defer { w.giveBackLent() }
        try args(&w)
        var buffer = vorpa_buffer()
        let status = vorpa_closure_call(types, handle, type, type.count, w.bytes, w.bytes.count, &buffer)
        let out = takeBuffer(&buffer)
        if status != 0 {
            throw VorpaMalformed(String(decoding: out, as: UTF8.self))
        }
        return out
    }
}

/// A step of an async program, read.
private enum AsyncStep<Op, T> {
    case done(T)
    case asks(Op, UInt64)
}

/// A resumption that an operation's handler works for: abandoned once (a cancellation, a
/// failure), or answered, whichever comes first.
final class VorpaWaiting: @unchecked Sendable {
    private let lock = NSLock()
    private let resumption: UInt64
    private let cancel: @Sendable (UInt64) -> Void
    private var settled = false

    init(_ resumption: UInt64, _ cancel: @escaping @Sendable (UInt64) -> Void) {
        self.resumption = resumption
        self.cancel = cancel
    }

    /// Cancels the program, unless it was answered or cancelled already.
    func abandon() {
        if settle() {
            cancel(resumption)
        }
    }

    /// Whether the answer may resume the program: it was not abandoned.
    func answer() -> Bool {
        settle()
    }

    private func settle() -> Bool {
        lock.lock()
        defer { lock.unlock() }
        let first = !settled
        settled = true
        return first
    }
}

/// The generated function that calls the program, named as its refusals of an argument name it
/// (`Geometry.area`): the module of its file and the function without its labels. The name is
/// made only for a refusal, which is rare: a call keeps the two texts as they came.
@usableFromInline
struct VorpaCaller {
    @usableFromInline let function: String
    @usableFromInline let fileID: String

    @usableFromInline
    init(_ function: String, _ fileID: String) {
        self.function = function
        self.fileID = fileID
    }

    /// The program's refusal of the call, whose reason is in `out`.
    @usableFromInline
    func refusal(_ out: vorpa_buffer) -> VorpaMalformed {
        VorpaMalformed("\(name): \(String(decoding: out.written, as: UTF8.self))")
    }

    var name: String {
        let module = fileID.split(separator: "/", maxSplits: 1).first.map(String.init) ?? fileID
        let base = function.split(separator: "(", maxSplits: 1).first.map(String.init) ?? function
        return "\(module).\(base)"
    }
}

extension vorpa_buffer {
    /// The bytes that the runtime wrote, where they lie.
    @usableFromInline
    var written: UnsafeBufferPointer<UInt8> {
        UnsafeBufferPointer(start: data, count: data == nil ? 0 : len)
    }
}

/// The bytes of a buffer that the runtime filled, which is freed.
func takeBuffer(_ buffer: inout vorpa_buffer) -> [UInt8] {
    let bytes = Array(buffer.written)
    vorpa_buffer_free(&buffer)
    return bytes
}

/// A Lean closure that Swift holds by handle, given back when the Swift function made from it
/// goes; `call` applies it.
final class VorpaLeanClosure<R>: @unchecked Sendable {
    let handle: UInt64
    let type: [UInt8]
    let result: VorpaType<R>
    let program: VorpaProgram?

    init(handle: UInt64, type: [UInt8], result: VorpaType<R>, program: VorpaProgram?) {
        self.handle = handle
        self.type = type
        self.result = result
        self.program = program
    }

    deinit {
        vorpa_handle_release(handle)
    }

    func call(_ args: (inout VorpaWriter) throws -> Void) throws -> R {
        guard let program = program else {
            throw VorpaMalformed("\(handle) names a Lean function of no program that Swift knows")
        }
        return try VorpaReader.reading(try program.callClosure(handle, type: type, args: args), program: program) { r in
            try resultOf { try whole(result, &r) }
        }
    }
}
