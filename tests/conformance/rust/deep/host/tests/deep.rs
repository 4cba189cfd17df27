//! Each shape of recursive type, a million levels deep, crosses both ways and drops on a test
//! thread (Rust's default 2 MiB stack); the identity functions keep Lean from recursing.

use deep_host::{
    bush_id, chain_id, even_id, hedge_id, rose_id, spine_id, Bush, Chain, Even, Hedge, Odd, Rose,
    Spine,
};
use vorpa::{List, Nat};

const DEPTH: usize = 1_000_000;

#[test]
fn a_rose_nested_through_arrays() {
    let mut rose = Rose { value: Nat::from(0u32), children: Vec::new() };
    for level in 1..=DEPTH {
        rose = Rose { value: Nat::from(level), children: vec![rose] };
    }
    let back = rose_id(rose);
    let (mut depth, mut node) = (0, &back);
    while let Some(child) = node.children.first() {
        depth += 1;
        node = child;
    }
    assert_eq!((depth, &back.value), (DEPTH, &Nat::from(DEPTH)));
}

#[test]
fn a_chain_nested_through_lists() {
    let mut chain = Chain { value: Nat::from(0u32), next: List(Vec::new()) };
    for level in 1..=DEPTH {
        chain = Chain { value: Nat::from(level), next: List(vec![chain]) };
    }
    let back = chain_id(chain);
    let (mut depth, mut node) = (0, &back);
    while let Some(child) = node.next.0.first() {
        depth += 1;
        node = child;
    }
    assert_eq!(depth, DEPTH);
}

#[test]
fn two_types_that_hold_each_other() {
    let mut even = Even::Zero;
    for level in 0..DEPTH / 2 {
        let odd = Odd { n: Box::new(even), tag: Nat::from(level) };
        even = Even::Succ { n: Box::new(odd) };
    }
    let back = even_id(even);
    let (mut depth, mut node) = (0, &back);
    while let Even::Succ { n } = node {
        depth += 2;
        node = &n.n;
    }
    assert_eq!(depth, DEPTH);
}

#[test]
fn a_generic_type_nested_through_options() {
    let mut spine = Spine::Tip(0u64);
    for level in 1..=DEPTH as u64 {
        spine = Spine::More(level, Box::new(Some(spine)));
    }
    let back = spine_id(spine);
    let (mut depth, mut node) = (0, &back);
    while let Spine::More(_, rest) = node {
        depth += 1;
        node = rest.as_ref().as_ref().expect("a spine goes on to its tip");
    }
    assert_eq!(depth, DEPTH);
}

#[test]
fn structures_that_are_their_array_or_list() {
    let mut bush = Bush { branches: Vec::new() };
    for _ in 0..DEPTH {
        bush = Bush { branches: vec![bush] };
    }
    let back = bush_id(bush);
    let (mut depth, mut node) = (0, &back);
    while let Some(branch) = node.branches.first() {
        depth += 1;
        node = branch;
    }
    assert_eq!(depth, DEPTH);
    let mut hedge = Hedge { rows: List(Vec::new()) };
    for _ in 0..DEPTH {
        hedge = Hedge { rows: List(vec![hedge]) };
    }
    let back = hedge_id(hedge);
    let (mut depth, mut node) = (0, &back);
    while let Some(row) = node.rows.0.first() {
        depth += 1;
        node = row;
    }
    assert_eq!(depth, DEPTH);
}
