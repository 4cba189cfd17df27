// Values nested a million levels deep, as a generated recursive type describes them: written
// and read by VorpaKit's loop, not by recursion, and refused one level deeper.

@testable import VorpaKit
import XCTest

/// A Lean inductive of two constructors, `end` and `link (tail : Link)`.
final class Link {
    var tail: Link?

    init(tail: Link?) {
        self.tail = tail
    }

    /// Lets go of the links below one at a time: their releases would recurse otherwise.
    deinit {
        var next = tail
        tail = nil
        while isKnownUniquelyReferenced(&next), let link = next {
            next = link.tail
            link.tail = nil
        }
    }

    static let vorpaType: VorpaType<Link> = VorpaType(
        expr: Vorpa.inductiveExpr(0),
        write: { w, v in
            guard let tail = v.tail else {
                w.u32(0)
                return []
            }
            w.u32(1)
            return [VorpaPart(Link.vorpaType, tail, at: ".tail")]
        },
        read: { r in
            switch try r.u32() {
            case 0: return VorpaReading([]) { _ in Link(tail: nil) }
            case 1: return VorpaReading([VorpaCoder(Link.vorpaType)]) { v in Link(tail: v.next()) }
            case let c: throw VorpaMalformed("constructor index \(c) of Link")
            }
        })

    /// A chain of `count` values: `count - 1` links and the end.
    static func chain(_ count: Int) -> Link {
        var link = Link(tail: nil)
        for _ in 1..<count {
            link = Link(tail: link)
        }
        return link
    }

    /// Its bytes: 1 for each link, then 0 for the end.
    static func bytes(_ count: Int) -> [UInt8] {
        var w = VorpaWriter(taken: false, program: nil)
        for _ in 1..<count {
            w.u32(1)
        }
        w.u32(0)
        return w.bytes
    }

    var count: Int {
        var n = 1
        var link = self
        while let tail = link.tail {
            n += 1
            link = tail
        }
        return n
    }
}

final class NestingTests: XCTestCase {
    let deepest = VorpaNesting.maxDepth
    let tooDeep = "a value nested more than 1048576 levels deep, or a cyclic one"

    func testTheDeepestValueBothWays() throws {
        XCTAssertEqual(try encoded(Link.vorpaType, Link.chain(deepest)), Link.bytes(deepest))
        XCTAssertEqual(try decoded(Link.vorpaType, Link.bytes(deepest)).count, deepest)
    }

    func testOneLevelDeeperIsRefused() {
        XCTAssertThrowsError(try encoded(Link.vorpaType, Link.chain(deepest + 1))) { error in
            XCTAssertEqual((error as? VorpaMalformed)?.message, tooDeep)
            // A refusal of depth names no place.
            XCTAssertEqual(
                (VorpaMalformed.argument(error, "Module.f", "x") as? VorpaMalformed)?.message,
                "Module.f: argument `x`: \(tooDeep)")
        }
        XCTAssertEqual(refusal(Link.vorpaType, Link.bytes(deepest + 1)), tooDeep)
    }

    /// Deep values inside the built-in containers, and the place of a refusal among them.
    func testContainersOfDeepValues() throws {
        let lists = Vorpa.list(Vorpa.pair(Vorpa.option(Link.vorpaType), Vorpa.uint8))
        let value: [(Link?, UInt8)] = [(Link.chain(3), 7), (nil, 8)]
        let bytes = try encoded(lists, value)
        XCTAssertEqual(bytes, [2, 0, 0, 0, 1] + Link.bytes(3) + [7, 0, 8])
        let back = try decoded(lists, bytes)
        XCTAssertEqual(back.map { $0.0?.count }, [3, nil])
        XCTAssertEqual(back.map { $0.1 }, [7, 8])
        let excepts = Vorpa.except(Vorpa.string, Link.vorpaType)
        XCTAssertEqual(try decoded(excepts, [1] + Link.bytes(2)).okCount, 2)

        let closed = Vorpa.held("IO Nat")
        let handles = Vorpa.list(Vorpa.pair(Link.vorpaType, closed))
        let value2 = VorpaOpaque(id: 1 << 62, leanType: "IO String")
        XCTAssertThrowsError(try encoded(handles, [(Link.chain(2), value2)])) { error in
            XCTAssertEqual(
                (VorpaMalformed.argument(error, "Module.f", "xs") as? VorpaMalformed)?.message,
                "Module.f: argument `xs[0].1`: a handle of type IO String is not a value of type IO Nat")
        }
    }
}

extension VorpaExcept where V == Link {
    var okCount: Int? {
        if case .ok(let link) = self { return link.count }
        return nil
    }
}

/// A recursive enumeration in the form the generator writes for one: a final class over its
/// cases, freed a level at a time, with its descriptor made once, deep, with a step per field.
final class Tree {
    enum Case: Equatable {
        case leaf
        case node(left: Tree, value: VorpaNat, right: Tree)
    }

    var `case`: Case { vorpaCase! }
    private var vorpaCase: Case?

    init(_ case: Case) {
        vorpaCase = `case`
    }

    static var leaf: Tree { Tree(.leaf) }
    static func node(left: Tree, value: VorpaNat, right: Tree) -> Tree {
        Tree(.node(left: left, value: value, right: right))
    }

    deinit {
        let taken = vorpaCase
        vorpaCase = nil
        VorpaRelease.later(consume taken)
    }

    static let vorpaType: VorpaType<Tree> =
        VorpaType<Tree>(
            expr: Vorpa.inductiveExpr(1),
            write: { w, v in
                switch v.case {
                case .leaf:
                    w.u32(0)
                    return []
                case .node(let left, let value, let right):
                    w.u32(1)
                    return [
                        VorpaPart(Tree.vorpaType, left, at: ".left"),
                        VorpaPart(Vorpa.nat, value, at: ".value"),
                        VorpaPart(Tree.vorpaType, right, at: ".right"),
                    ]
                }
            },
            read: { r in
                switch try r.u32() {
                case 0: return VorpaReading([]) { _ in .leaf }
                case 1:
                    return VorpaReading([VorpaCoder(Tree.vorpaType), VorpaCoder(Vorpa.nat), VorpaCoder(Tree.vorpaType)]) {
                        v in .node(left: v.next(), value: v.next(), right: v.next())
                    }
                case let c: throw VorpaMalformed("constructor index \(c) of Conformance.Tree")
                }
            })
}

extension Tree: Equatable {
    static func == (a: Tree, b: Tree) -> Bool {
        a.case == b.case
    }
}

final class DeepEnumerationTests: XCTestCase {
    func testTreeBothWaysAndItsRefusals() throws {
        // leaf values 0 ... 3 in order, two levels deep on the right.
        let tree = Tree.node(
            left: .node(left: .leaf, value: 1, right: .leaf), value: 2,
            right: .node(left: .leaf, value: 3, right: .node(left: .leaf, value: 4, right: .leaf)))
        let bytes = try encoded(Tree.vorpaType, tree)
        XCTAssertEqual(try decoded(Tree.vorpaType, bytes), tree)
        XCTAssertEqual(Array(bytes.prefix(14)), [1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0])
        XCTAssertEqual(refusal(Tree.vorpaType, [1, 0, 0, 0, 7, 0, 0, 0]), "constructor index 7 of Conformance.Tree")
        // A refused value deep inside names the place of its field.
        let refusedTree = Tree.node(left: .leaf, value: 0, right: .leaf)
        let withHandle = Vorpa.pair(Tree.vorpaType, Vorpa.held("IO Nat"))
        XCTAssertThrowsError(
            try encoded(withHandle, (refusedTree, VorpaOpaque(id: 1 << 62, leanType: "Task Nat")))
        ) { error in
            XCTAssertEqual(
                (VorpaMalformed.argument(error, "Conformance.f", "t") as? VorpaMalformed)?.message,
                "Conformance.f: argument `t.1`: a handle of type Task Nat is not a value of type IO Nat")
        }
        let nested = Vorpa.list(Vorpa.pair(Tree.vorpaType, Vorpa.list(Vorpa.held("IO Nat"))))
        XCTAssertThrowsError(
            try encoded(nested, [(.leaf, []), (refusedTree, [VorpaOpaque(id: 1 << 62, leanType: "Task Nat")])])
        ) { error in
            XCTAssertEqual(
                (VorpaMalformed.argument(error, "Conformance.f", "t") as? VorpaMalformed)?.message,
                "Conformance.f: argument `t[1].1[0]`: a handle of type Task Nat is not a value of type IO Nat")
        }
    }
}
