/// The place of a refused value inside an argument (`points[3].x`), gathered only once a value
/// is refused: each level's coder adds its step on the way out, and the generated function
/// names itself and the argument last. A successful call pays nothing for it.
struct VorpaPlace: Equatable, Sendable {
    /// How many steps are kept at each end: a value refused deep inside a deep one is named by
    /// its outermost and innermost steps.
    static let kept = 16

    private var inner: [String] = []  // the first steps noted, innermost first
    private var outer: [String] = []  // the latest steps beyond those
    private var skipped = 0  // steps dropped between the two

    mutating func add(_ step: String) {
        if inner.count < VorpaPlace.kept {
            inner.append(step)
            return
        }
        outer.append(step)
        if outer.count > VorpaPlace.kept {
            outer.removeFirst()
            skipped += 1
        }
    }

    /// The steps, outermost first.
    var text: String {
        outer.reversed().joined() + (skipped > 0 ? "…" : "") + inner.reversed().joined()
    }
}

extension VorpaMalformed {
    /// `error`, noting that the value it refused lies at `step` (`[3]`, `.x`) of the value
    /// around it; any other error passes untouched.
    public static func at(_ error: Error, _ step: String) -> Error {
        guard var refused = error as? VorpaMalformed, !refused.placeless else { return error }
        refused.place.add(step)
        return refused
    }

    /// `error`, naming the argument `name` of `function` that it refused and the place inside
    /// it; any other error passes untouched.
    public static func argument(_ error: Error, _ function: String, _ name: String) -> Error {
        guard let refused = error as? VorpaMalformed else { return error }
        return VorpaMalformed(
            "\(function): argument `\(name)\(refused.place.text)`: \(refused.message)")
    }
}
