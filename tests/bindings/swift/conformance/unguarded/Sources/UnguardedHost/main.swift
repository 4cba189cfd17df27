// Its entries would be written by several threads at once.
import Conformance
import VorpaKit

final class Unguarded: ConformanceStore {
    var entries: [String: VorpaNat] = [:]

    func get(_ key: String) throws -> VorpaNat? { entries[key] }

    func put(_ key: String, _ value: VorpaNat) throws { entries[key] = value }
}

setStore(Unguarded())
