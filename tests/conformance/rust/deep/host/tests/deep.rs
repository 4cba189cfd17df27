//! Each shape of recursive type, a million levels deep, crosses both ways and drops on a test
//! thread (Rust's default 2 MiB stack); the identity functions keep Lean from recursing.

use deep_host::{
    bush_id, chain_id, even_id, hedge_id, rose_id, spine_id, Bush, Chain, Even, Hedge, Odd, Rose,
    Spine,
};
use vorpa::{List, Nat};

const DEPTH: usize = 1_000_000;

/// The levels below `root`, following `next` down to the innermost value.
fn depth<T>(root: &T, next: impl Fn(&T) -> Option<&T>) -> usize {
    let (mut depth, mut node) = (0, root);
    while let Some(child) = next(node) {
        depth += 1;
        node = child;
    }
    depth
}

#[test]
fn a_rose_nested_through_arrays() {
    let mut rose = Rose { value: Nat::from(0u32), children: Vec::new() };
    for level in 1..=DEPTH {
        rose = Rose { value: Nat::from(level), children: vec![rose] };
    }
    let back = rose_id(rose);
    assert_eq!(depth(&back, |r| r.children.first()), DEPTH);
    assert_eq!(back.value, Nat::from(DEPTH));
}

#[test]
fn a_chain_nested_through_lists() {
    let mut chain = Chain { value: Nat::from(0u32), next: List(Vec::new()) };
    for level in 1..=DEPTH {
        chain = Chain { value: Nat::from(level), next: List(vec![chain]) };
    }
    let back = chain_id(chain);
    assert_eq!(depth(&back, |c| c.next.0.first()), DEPTH);
}

#[test]
fn two_types_that_hold_each_other() {
    let mut even = Even::Zero;
    for level in 0..DEPTH / 2 {
        let odd = Odd { n: Box::new(even), tag: Nat::from(level) };
        even = Even::Succ { n: Box::new(odd) };
    }
    let back = even_id(even);
    let pairs = depth(&back, |e| match e {
        Even::Succ { n } => Some(&n.n),
        Even::Zero => None,
    });
    assert_eq!(2 * pairs, DEPTH);
}

#[test]
fn a_generic_type_nested_through_options() {
    let mut spine = Spine::Tip(0u64);
    for level in 1..=DEPTH as u64 {
        spine = Spine::More(level, Box::new(Some(spine)));
    }
    let back = spine_id(spine);
    let levels = depth(&back, |s| match s {
        Spine::More(_, rest) => rest.as_ref().as_ref(),
        Spine::Tip(_) => None,
    });
    assert_eq!(levels, DEPTH);
}

#[test]
fn structures_that_are_their_array_or_list() {
    let mut bush = Bush { branches: Vec::new() };
    let mut hedge = Hedge { rows: List(Vec::new()) };
    for _ in 0..DEPTH {
        bush = Bush { branches: vec![bush] };
        hedge = Hedge { rows: List(vec![hedge]) };
    }
    assert_eq!(depth(&bush_id(bush), |b| b.branches.first()), DEPTH);
    assert_eq!(depth(&hedge_id(hedge), |h| h.rows.0.first()), DEPTH);
}
