//! Values of recursive types nest without bound, and their conversions and drops must not use
//! the stack for it: types written as the generator writes them, nested through an `Array`
//! field or an `Option` of one a million levels deep, cross both ways and drop on a test thread
//! (2 MiB of stack).

use std::mem::ManuallyDrop;

use vorpa::__facade::{self as facade, Nesting};
use vorpa::__runtime as rt;
use vorpa::{LeanType, Nat, RustBackend};

/// `structure Rose where value : Nat; children : Array Rose`.
struct Rose {
    value: Nat,
    children: Vec<Rose>,
}

unsafe impl LeanType<RustBackend> for Rose {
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
                value: <Nat as LeanType<RustBackend>>::from_lean(rt::lean_ctor_get(o, 0)),
                children: facade::get_array::<RustBackend, Rose>(rt::lean_ctor_get(o, 1)),
            }
        }
    }
}

impl Drop for Rose {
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
