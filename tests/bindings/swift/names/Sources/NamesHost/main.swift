// Calls the names program through its Swift package, as a host does: functions named like
// Swift's keywords and the package's own helpers, parameters named like its locals and its
// async dispatcher, types named like Swift's standard types (`Task` among them), a recursive
// structure with a field named like its class's storage, a function named beyond ASCII, a
// facility whose id ends in `program` and an async export.

import Foundation
import Names
import VorpaKit

// The program may call a facility from several threads at once: its state is guarded.
final class Store: NamesProgram, @unchecked Sendable {
    private let lock = NSLock()
    private var value: VorpaNat = 0

    var stored: VorpaNat {
        lock.lock()
        defer { lock.unlock() }
        return value
    }

    func put(_ handler_: String, _ type_: VorpaNat) throws {
        lock.lock()
        defer { lock.unlock() }
        value = type_
    }

    func getIt(_ self_: String) throws -> VorpaNat {
        stored
    }
}

struct Handler: NamesOpHandler {
    func wait(_ handler_: VorpaNat) async throws -> VorpaNat {
        VorpaNat(String(2 * UInt64(handler_.description)!))!
    }

    func match(_ self_: String) async throws -> String {
        self_ + "!"
    }
}

var failures: [String] = []
@MainActor
func expect<T: Equatable>(_ what: String, _ got: T, _ want: T) {
    if got != want {
        failures.append("\(what): \(got), expected \(want)")
    }
}

do {
    let store = Store()
    setProgram(store)
    expect("then", try Names.then(10), 11)
    expect("constructor", try Names.constructor(10), 12)
    expect("type", try Names.type(10), 13)
    expect("new", try Names.new(10), 14)
    expect("toString", try Names.toString(10), 16)
    expect("print", try Names.print(10), 18)
    expect("set", try Names.set(10), 21)
    expect("delete", try Names.delete(10), 25)
    expect("copy", try Names.copy(10), 24)
    expect("helpers", try Names.helpers(1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 55)

    let a = A(type_: 7, self_: "self")
    let b = B(constructor: 3, then: "then")
    expect("aField", try aField(a), 7)
    let pair = try Names.pair(A.vorpaType, B.vorpaType, a, b, a, b)
    expect("pair", pair, Pair(first: a, second: b, a: a, b: b))
    expect("flip", try flip(pair), Pair(first: b, second: a, a: a, b: b))

    expect("total", try total(Array_(value: 1, next: 0), Promise(value: 2, next: 0),
                              Uint8Array(value: 3, next: 0), String_(value: 4, next: 0),
                              Obj(value: 5, next: 0), Result_(value: 6, next: 0),
                              Error_(value: 7, next: 0), Option(value: 8, next: 0)), 36)
    expect("mkObj", try mkObj(4), Obj(value: 4, next: 5))
    expect("odd", try odd(OddXX1Y2Z3(value: 1, next: 2)), OddXX1Y2Z3(value: 1, next: 2))
    expect("paint", try paint(.green), Color<VorpaNat>.green)
    expect("tagSum", try tagSum(Tagged<VorpaNat>(n: 2, m: 3)), 5)
    expect("mkClass", try mkClass(5), Token.`class`(n: 5))
    expect("tokenCount", try tokenCount(.`nil`(self_: "x")), 0)
    // The module's Task is Task_: Swift's own Task stays visible in this file.
    let task = try makeTask(3, Task_(vorpaFields_: 4, next: nil))
    expect("makeTask", task, Task_(vorpaFields_: 3, next: Task_(vorpaFields_: 4, next: nil)))
    expect("taskFields", try taskFields(task), 3)
    expect("Swift's Task", await Task { 7 }.value, 7)
    expect("ünï cödé", try udcnuefCuf6due9(10), 26)
    expect("useSvc", try useSvc("key", 41), 42)
    expect("stored", store.stored, 41)

    let job = try await runJob(Handler(), 4, "op")
    expect("runJob", job.0, "op!")
    expect("runJob", job.1, 9)
} catch {
    failures.append("\(error)")
}

if !failures.isEmpty {
    FileHandle.standardError.write(Data((failures.joined(separator: "\n") + "\n").utf8))
    exit(1)
}
Swift.print("names: every call answered")
