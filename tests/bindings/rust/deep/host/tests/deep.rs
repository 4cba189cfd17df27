//! Each shape of recursive type, a million levels deep, crosses both ways and drops on a test
//! thread (Rust's default 2 MiB stack); the identity functions keep Lean from recursing.

use deep_host::{
    attempt_id, braid_id, bush_id, chain_id, crate_id, even_id, grove_id, hedge_id, knot_id,
    pile_id, rose_id, sack_id, spine_id, tree_id, trial_id, Attempt, Braid, Bush, Chain, Crate,
    Even, Grove, Hedge, Knot, Odd, Pile, Rose, Sack, Spine, Tagged, Tree, Trial,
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

#[test]
fn a_type_nested_through_an_option_of_a_list() {
    let mut grove = Grove { rows: None, size: Nat::from(0u32) };
    for level in 1..=DEPTH {
        grove = Grove { rows: Some(List(vec![grove])), size: Nat::from(level) };
    }
    let back = grove_id(grove);
    assert_eq!(depth(&back, |g| g.rows.as_ref().and_then(|rows| rows.0.first())), DEPTH);
    assert_eq!(back.size, Nat::from(DEPTH));
}

#[test]
fn a_type_nested_through_an_except_of_an_array() {
    let mut attempt = Attempt { tag: Nat::from(0u32), next: Err("end".to_owned()) };
    for level in 1..=DEPTH {
        attempt = Attempt { tag: Nat::from(level), next: Ok(vec![attempt]) };
    }
    let back = attempt_id(attempt);
    assert_eq!(depth(&back, |a| a.next.as_ref().ok().and_then(|next| next.first())), DEPTH);
    assert_eq!(back.tag, Nat::from(DEPTH));
}

#[test]
fn a_structure_that_is_a_pair_holding_an_array_of_itself() {
    let mut pile = Pile { parts: (Nat::from(0u32), Vec::new()) };
    for level in 1..=DEPTH {
        pile = Pile { parts: (Nat::from(level), vec![pile]) };
    }
    let back = pile_id(pile);
    assert_eq!(depth(&back, |p| p.parts.1.first()), DEPTH);
    assert_eq!(back.parts.0, Nat::from(DEPTH));
}

#[test]
fn a_type_nested_through_the_argument_of_another_type() {
    let mut crate_ = Crate {
        inner: Box::new(Tagged { tag: Nat::from(0u32), item: Vec::new() }),
        size: Nat::from(0u32),
    };
    for level in 1..=DEPTH {
        crate_ = Crate {
            inner: Box::new(Tagged { tag: Nat::from(level), item: vec![crate_] }),
            size: Nat::from(level),
        };
    }
    let back = crate_id(crate_);
    assert_eq!(depth(&back, |c| c.inner.item.first()), DEPTH);

    // A structure that is that other type: Lean gives it no object of its own.
    let mut sack = Sack { inner: Box::new(Tagged { tag: Nat::from(0u32), item: Vec::new() }) };
    for level in 1..=DEPTH {
        sack = Sack { inner: Box::new(Tagged { tag: Nat::from(level), item: vec![sack] }) };
    }
    let back = sack_id(sack);
    assert_eq!(depth(&back, |s| s.inner.item.first()), DEPTH);
    assert_eq!(back.inner.tag, Nat::from(DEPTH));
}

#[test]
fn a_tree_without_an_empty_constructor_leaning_either_way() {
    let mut left = Tree::Leaf(0u64);
    let mut right = Tree::Leaf(0u64);
    for level in 1..=DEPTH as u64 {
        left = Tree::Node { l: Box::new(left), r: Box::new(Tree::Leaf(level)) };
        right = Tree::Node { l: Box::new(Tree::Leaf(level)), r: Box::new(right) };
    }
    let back = tree_id(left);
    let lefts = depth(&back, |t| match t {
        Tree::Node { l, .. } => Some(l),
        Tree::Leaf(_) => None,
    });
    assert_eq!(lefts, DEPTH);
    let back = tree_id(right);
    let rights = depth(&back, |t| match t {
        Tree::Node { r, .. } => Some(r),
        Tree::Leaf(_) => None,
    });
    assert_eq!(rights, DEPTH);
}

#[test]
fn a_type_without_an_empty_constructor_nested_through_pairs() {
    let mut braid = Braid::Last(String::from("end"));
    for level in 1..=DEPTH {
        braid = Braid::Braid { p: Box::new((Nat::from(level), braid)) };
    }
    let back = braid_id(braid);
    let levels = depth(&back, |b| match b {
        Braid::Braid { p } => Some(&p.1),
        Braid::Last(_) => None,
    });
    assert_eq!(levels, DEPTH);
}

#[test]
fn types_with_an_empty_constructor_nested_through_a_pair_or_an_except() {
    let mut knot = Knot::Tie;
    let mut trial = Trial::Start;
    for level in 1..=DEPTH {
        knot = Knot::Knot { p: Box::new((Nat::from(level), knot)) };
        trial = Trial::Trial { next: Box::new(Ok(trial)) };
    }
    let knots = depth(&knot_id(knot), |k| match k {
        Knot::Knot { p } => Some(&p.1),
        Knot::Tie => None,
    });
    assert_eq!(knots, DEPTH);
    let trials = depth(&trial_id(trial), |t| match t {
        Trial::Trial { next } => next.as_ref().as_ref().ok(),
        Trial::Start => None,
    });
    assert_eq!(trials, DEPTH);
}
