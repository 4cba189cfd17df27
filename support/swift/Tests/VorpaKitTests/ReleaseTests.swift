// Values of recursive types a million levels deep freed a level at a time, in the forms the
// generator writes: an enumeration (Tree, in NestingTests) and a structure holding itself
// through an array (Rose).

import Foundation
@testable import VorpaKit
import XCTest

/// `structure Rose where children : Array Rose`, as the generator writes it.
final class Rose {
    var children: [Rose] { vorpaFields! }
    private var vorpaFields: [Rose]?

    init(children: [Rose]) {
        vorpaFields = children
    }

    deinit {
        let taken = vorpaFields
        vorpaFields = nil
        VorpaRelease.later(consume taken)
    }
}

final class ReleaseTests: XCTestCase {
    let depth = 1_000_000

    /// A chain `depth` levels deep and a weak reference to its innermost level.
    func treeChain() -> (Tree, Weak<Tree>) {
        let innermost = Tree.node(left: .leaf, value: 0, right: .leaf)
        var tree = innermost
        for level in 1..<depth {
            tree = .node(left: .leaf, value: VorpaNat(UInt64(level)), right: tree)
        }
        return (tree, Weak(innermost))
    }

    func testDeepValuesFreedOnThisThread() {
        let innermost: Weak<Tree>
        do {
            let (tree, weak) = treeChain()
            innermost = weak
            XCTAssertNotNil(innermost.value)
            withExtendedLifetime(tree) {}
        }
        XCTAssertNil(innermost.value, "every level freed")

        let leaf: Weak<Rose>
        do {
            var rose = Rose(children: [])
            leaf = Weak(rose)
            for _ in 1..<depth {
                rose = Rose(children: [rose])
            }
            XCTAssertNotNil(leaf.value)
        }
        XCTAssertNil(leaf.value, "every level freed")
    }

    /// A thread with a small stack frees a deep value; a level still referenced elsewhere
    /// stays whole, with everything below it.
    func testDeepValueFreedOnASmallStackKeepsWhatIsShared() throws {
        var (tree, innermost) = treeChain()
        var middle = tree
        for _ in 0..<(depth / 2) {
            guard case .node(_, _, let right) = middle.case else { return XCTFail("a leaf") }
            middle = right
        }
        let held = Held(tree)
        tree = .leaf
        let done = DispatchSemaphore(value: 0)
        let thread = Thread {
            held.value = nil
            done.signal()
        }
        thread.stackSize = 256 << 10
        thread.start()
        done.wait()
        var levels = 0
        var walk = middle
        while case .node(_, _, let right) = walk.case {
            levels += 1
            walk = right
        }
        XCTAssertEqual(levels, depth / 2)
        XCTAssertNotNil(innermost.value)
        walk = .leaf
        middle = .leaf
        XCTAssertNil(innermost.value)
    }
}

struct Weak<T: AnyObject> {
    weak var value: T?

    init(_ value: T) {
        self.value = value
    }
}

/// A value handed to another thread, which lets it go there.
final class Held<T>: @unchecked Sendable {
    var value: T?

    init(_ value: T) {
        self.value = value
    }
}
