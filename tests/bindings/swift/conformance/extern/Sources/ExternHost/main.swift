// Conformance.translate over Geo's Point: the generated Swift takes and returns the extern type.
import Conformance
import Foundation
import Geo
import VorpaKit

final class Quiet: ConformanceStore {
    func get(_ key: String) throws -> VorpaNat? { nil }
    func put(_ key: String, _ value: VorpaNat) throws {}
}

setStore(Quiet())
let moved = try translate(Point(x: 1, y: 2, tag: "p"), 0.5)
guard moved == Point(x: 1.5, y: 2, tag: "p") else {
    FileHandle.standardError.write(Data("translate gave \(moved)\n".utf8))
    exit(1)
}
print("extern type: translate took and gave Geo.Point")
