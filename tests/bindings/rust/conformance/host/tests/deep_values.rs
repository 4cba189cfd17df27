//! A `Tree` a million levels deep crosses the typed facade both ways and is dropped, on the main
//! thread and on a thread with Rust's default 2 MiB stack: `rebox` keeps its argument without
//! recursing over it in Lean, so only the conversions and drops are measured against the stack.
//! A plain `main` (no test harness), so that the main thread is the one that runs it first.

use conformance_host::{add_nat, rebox, Box as Boxed, Tree};
use vorpa::Nat;

const DEPTH: usize = 1_000_000;

fn deep_tree(depth: usize) -> Tree {
    let mut tree = Tree::Leaf;
    for _ in 0..depth {
        let (left, right) = (Box::new(tree), Box::new(Tree::Leaf));
        tree = Tree::Node { left, value: Nat::from(1u32), right };
    }
    tree
}

fn depth_of(tree: &Tree) -> usize {
    let mut depth = 0;
    let mut node = tree;
    while let Tree::Node { left, .. } = node {
        depth += 1;
        node = &**left;
    }
    depth
}

fn cross_and_drop(thread: &str) {
    drop(deep_tree(DEPTH));
    let empty = Boxed { value: Tree::Leaf, count: Nat::from(0u32) };
    let boxed = rebox(deep_tree(DEPTH), empty);
    assert_eq!(boxed.count, Nat::from(1u32), "{thread}: the count of the boxed tree");
    assert_eq!(depth_of(&boxed.value), DEPTH, "{thread}: the depth of the tree that came back");
    drop(boxed);
    // The work lists of the thread are empty again: a small value crosses as before.
    let small = rebox(deep_tree(3), Boxed { value: Tree::Leaf, count: Nat::from(5u32) });
    assert_eq!((depth_of(&small.value), small.count), (3, Nat::from(6u32)), "{thread}");
    assert_eq!(add_nat(Nat::from(2u32), Nat::from(3u32)), Nat::from(5u32), "{thread}");
    println!("deep values: {DEPTH} levels crossed both ways and dropped on {thread}");
}

fn main() {
    cross_and_drop("the main thread");
    std::thread::Builder::new()
        .stack_size(2 << 20)
        .spawn(|| cross_and_drop("a thread of 2 MiB stack"))
        .expect("a thread")
        .join()
        .expect("the thread's run");
}
