//! Values of recursive types nest without bound, and their conversions and drops must not use
//! the stack for it: types written as the generator writes them, nested through an `Array`
//! field or an `Option` of one a million levels deep, cross both ways and drop on a test thread
//! (2 MiB of stack). A conversion at a call that starts inside another conversion or a drop is
//! whole when it returns.

use std::cell::{Cell, RefCell};
use std::mem::ManuallyDrop;

use vorpa::__facade::{self as facade, Nesting};
use vorpa::__runtime as rt;
use vorpa::{LeanClosure, LeanType, Nat, RustBackend};

/// `structure Rose (α : Type) where value : α; children : Array (Rose α)`, of `Nat` unless
/// said otherwise.
struct Rose<V = Nat> {
    value: V,
    children: Vec<Rose<V>>,
}

unsafe impl<V: LeanType<RustBackend>> LeanType<RustBackend> for Rose<V> {
    fn into_lean(self) -> rt::Obj {
        unsafe {
            let _nesting = Nesting::enter();
            let this = ManuallyDrop::new(self);
            let Rose { value: f0, children: f1 } = &*this;
            let f0 = std::ptr::read(f0);
            let f1 = std::ptr::read(f1);
            let o = facade::alloc_ctor::<RustBackend>(0, 2, 0);
            rt::lean_ctor_set(o, 0, LeanType::<RustBackend>::into_lean(f0));
            facade::set_nested::<RustBackend, _>(o, 1, f1);
            o
        }
    }
    unsafe fn from_lean(o: rt::Obj) -> Self {
        unsafe {
            let _nesting = Nesting::enter();
            Rose {
                value: <V as LeanType<RustBackend>>::from_lean(rt::lean_ctor_get(o, 0)),
                children: facade::get_array::<RustBackend, Rose<V>>(rt::lean_ctor_get(o, 1)),
            }
        }
    }
}

impl<V> Drop for Rose<V> {
    fn drop(&mut self) {
        let _nesting = Nesting::enter();
        let Rose { children: f1, .. } = self;
        facade::drop_nested(std::mem::take(f1));
    }
}

fn rose_chain(depth: usize) -> Rose {
    let mut rose = Rose { value: Nat::from(0u32), children: Vec::new() };
    for level in 1..=depth {
        rose = Rose { value: Nat::from(level), children: vec![rose] };
    }
    rose
}

fn rose_depth(rose: &Rose) -> usize {
    let mut depth = 0;
    let mut node = rose;
    while let Some(child) = node.children.first() {
        depth += 1;
        node = child;
    }
    depth
}

#[test]
fn a_value_a_million_levels_deep_crosses_both_ways_and_drops() {
    const DEPTH: usize = 1_000_000;
    drop(rose_chain(DEPTH));
    let o = rose_chain(DEPTH).into_lean();
    let back = unsafe { facade::take::<RustBackend, Rose>(o) };
    assert_eq!(rose_depth(&back), DEPTH);
    assert_eq!(back.value, Nat::from(DEPTH));
    drop(back);
    // The thread's work list is empty again: a small value crosses as before.
    let small = unsafe { facade::take::<RustBackend, Rose>(rose_chain(2).into_lean()) };
    assert_eq!(rose_depth(&small), 2);
}

/// `inductive Wrapped | wrap (inner : Option (Array Wrapped))`: `from_lean` reads the option
/// itself and leaves the array's elements for later.
struct Wrapped {
    inner: Option<Vec<Wrapped>>,
}

unsafe impl LeanType<RustBackend> for Wrapped {
    fn into_lean(self) -> rt::Obj {
        unsafe {
            let _nesting = Nesting::enter();
            let this = ManuallyDrop::new(self);
            let Wrapped { inner: f0 } = &*this;
            let f0 = std::ptr::read(f0);
            let o = facade::alloc_ctor::<RustBackend>(0, 1, 0);
            facade::set_nested::<RustBackend, _>(o, 0, f0);
            o
        }
    }
    unsafe fn from_lean(o: rt::Obj) -> Self {
        unsafe {
            let _nesting = Nesting::enter();
            Wrapped {
                inner: facade::option_from_lean(rt::lean_ctor_get(o, 0), |o| {
                    facade::get_array::<RustBackend, Wrapped>(o)
                }),
            }
        }
    }
}

impl Drop for Wrapped {
    fn drop(&mut self) {
        let _nesting = Nesting::enter();
        let Wrapped { inner: f0 } = self;
        facade::drop_nested(std::mem::take(f0));
    }
}

#[test]
fn a_value_nested_through_an_option_of_an_array_crosses_a_million_levels() {
    let depth = 1_000_000;
    let mut wrapped = Wrapped { inner: None };
    for _ in 0..depth {
        wrapped = Wrapped { inner: Some(vec![wrapped]) };
    }
    let back = unsafe { facade::take::<RustBackend, Wrapped>(wrapped.into_lean()) };
    let mut levels = 0;
    let mut node = &back;
    while let Some(children) = &node.inner {
        levels += 1;
        node = &children[0];
    }
    assert_eq!(levels, depth);
}

/// A round trip through Lean of a deep `Rose`, by one of the ways values cross at a call.
type RoundTrip = fn(Rose) -> Rose;

/// The ways values cross at a call: as a generated function's argument and result, as an IO
/// answer and an extern's argument, through a closure both ways, as an async program's value.
const ROUND_TRIPS: &[(&str, RoundTrip)] = &[
    ("argument and result", |rose| unsafe {
        facade::take::<RustBackend, Rose>(facade::to_object::<RustBackend, _>(rose))
    }),
    ("io answer and result", |rose| unsafe {
        let answer = facade::make_io::<RustBackend, Rose>(Ok(rose));
        facade::take_io::<RustBackend, Rose>(answer).unwrap()
    }),
    ("extern argument", |rose| unsafe {
        let o = facade::to_object::<RustBackend, _>(rose);
        let back = facade::from_object::<RustBackend, Rose>(o);
        facade::dec::<RustBackend>(o);
        back
    }),
    ("closure", |rose| LeanClosure::<fn(Rose) -> Rose, RustBackend>::new(|rose| rose).call(rose)),
    ("async program value", |rose| unsafe {
        let program = facade::alloc_ctor::<RustBackend>(0, 1, 0);
        rt::lean_ctor_set(program, 0, facade::to_object::<RustBackend, _>(rose));
        facade::AsyncProgram::<RustBackend>::new(program).value::<Rose>()
    }),
];

/// Levels of the value a probe sends across: deeper than the levels a conversion recurses for.
const PROBE_DEPTH: usize = 1_000;

thread_local! {
    static PROBE_ROUND_TRIP: Cell<Option<RoundTrip>> = const { Cell::new(None) };
    static PROBED: RefCell<Vec<Option<usize>>> = const { RefCell::new(Vec::new()) };
}

/// A user's type whose `Drop` and `from_lean` call Lean with a deep value, while the round trip
/// is set: they write down how many levels came back whole.
struct Probe;

fn probe() {
    if let Some(round_trip) = PROBE_ROUND_TRIP.get() {
        let back = round_trip(rose_chain(PROBE_DEPTH));
        PROBED.with(|probed| probed.borrow_mut().push(whole_depth(&back)));
    }
}

/// The depth of a chain made by `rose_chain`, if every level holds its number.
fn whole_depth(rose: &Rose) -> Option<usize> {
    let depth = rose_depth(rose);
    let mut node = rose;
    for level in (0..=depth).rev() {
        if node.value != Nat::from(level) {
            return None;
        }
        node = node.children.first().unwrap_or(node);
    }
    Some(depth)
}

impl Drop for Probe {
    fn drop(&mut self) {
        probe();
    }
}

unsafe impl LeanType<RustBackend> for Probe {
    fn into_lean(self) -> rt::Obj {
        rt::lean_box(0)
    }
    unsafe fn from_lean(_: rt::Obj) -> Self {
        probe();
        Probe
    }
}

/// A chain of `depth` levels with the probe at its deepest, where the work waits in the list.
fn holder_chain(depth: usize) -> Rose<Option<Probe>> {
    let mut holder = Rose { value: Some(Probe), children: Vec::new() };
    for _ in 0..depth {
        holder = Rose { value: None, children: vec![holder] };
    }
    holder
}

/// What the probe saw when `run` ran with `round_trip` set.
fn probed_during(round_trip: RoundTrip, run: impl FnOnce()) -> Vec<Option<usize>> {
    PROBED.with(|probed| probed.borrow_mut().clear());
    PROBE_ROUND_TRIP.set(Some(round_trip));
    run();
    PROBE_ROUND_TRIP.set(None);
    PROBED.with(|probed| probed.take())
}

#[test]
fn a_value_crossing_inside_a_deep_drop_is_whole_when_lean_reads_it() {
    for &(way, round_trip) in ROUND_TRIPS {
        let holder = holder_chain(200);
        let probed = probed_during(round_trip, || drop(holder));
        assert_eq!(probed, [Some(PROBE_DEPTH)], "{way}");
    }
}

#[test]
fn a_value_crossing_inside_a_deep_conversion_is_whole_when_lean_reads_it() {
    for &(way, round_trip) in ROUND_TRIPS {
        let o = holder_chain(200).into_lean();
        let mut back = None;
        let probed = probed_during(round_trip, || {
            back = Some(unsafe { facade::take::<RustBackend, Rose<Option<Probe>>>(o) });
        });
        assert_eq!(probed, [Some(PROBE_DEPTH)], "{way}");
        drop(back);
        // The thread's level count is back to none: a deep value crosses as before.
        let small = unsafe { facade::take::<RustBackend, Rose>(rose_chain(100).into_lean()) };
        assert_eq!(whole_depth(&small), Some(100), "{way}");
    }
}
