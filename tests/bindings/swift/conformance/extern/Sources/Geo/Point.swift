// Conformance.Point as another package provides it: the layout the program was generated for,
// which its fingerprint names.
import VorpaKit

public struct Point: Equatable {
    public let x: Double
    public let y: Double
    public let tag: String

    public init(x: Double, y: Double, tag: String) {
        self.x = x
        self.y = y
        self.tag = tag
    }
}

extension Point {
    public static var vorpaFingerprint: String { "f602d409704e84bd5e5952a813d625cbf041317847046ac24f7357d652ec5b90" }

    public static let vorpaType: VorpaType<Point> =
        VorpaType<Point>(
            expr: Vorpa.inductiveExpr(0),
            encode: { w, v in
                w.u32(0)
                try Vorpa.float.encode(&w, v.x)
                try Vorpa.float.encode(&w, v.y)
                try Vorpa.string.encode(&w, v.tag)
            },
            decode: { r in
                let c = try r.u32()
                guard c == 0 else { throw VorpaMalformed("constructor index \(c) of Conformance.Point") }
                return Point(x: try Vorpa.float.decode(&r), y: try Vorpa.float.decode(&r), tag: try Vorpa.string.decode(&r))
            })
}
