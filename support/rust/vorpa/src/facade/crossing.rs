//! Conversions of whole values at a call boundary: arguments for Lean and its answers, and
//! what Lean passes or returns. Each is whole when Lean or the host reads it, wherever the call
//! starts (see `nesting`).

use super::backend::Backend;
use super::lean_type::LeanType;
use super::nesting::whole;
use crate::__runtime::Obj;

/// The owned object of `value`, an argument for Lean or an answer to it.
#[inline(always)]
pub fn to_object<B: Backend, T: LeanType<B>>(value: T) -> Obj {
    whole(|| value.into_lean())
}

/// The value of `o`, an object Lean passes or answers, which stays the caller's.
///
/// # Safety
/// `o` is a live object of `T`'s Lean layout.
#[inline(always)]
pub unsafe fn from_object<B: Backend, T: LeanType<B>>(o: Obj) -> T {
    whole(|| T::from_lean(o))
}

/// The value of an owned object, which the call consumes.
///
/// # Safety
/// `o` is a live, owned object of `T`'s Lean layout.
#[inline(always)]
pub unsafe fn take<B: Backend, T: LeanType<B>>(o: Obj) -> T {
    let value = from_object::<B, T>(o);
    B::dec(o);
    value
}

/// A conversion that starts inside another, over objects of the test's own heap, so that Miri
/// checks that nothing of it is read before it is written (the test's names hold "miri").
#[cfg(test)]
mod tests {
    use std::alloc::{alloc, dealloc, Layout};

    use super::*;
    use crate::__facade::{alloc_ctor, boxed_placed, get_array, get_boxed, set_nested, Nesting};
    use crate::facade::objects;
    use crate::__runtime::{self as rt, Object};

    const ARRAY_TAG: u8 = 246;
    const WORD: usize = core::mem::size_of::<usize>();

    /// Objects in blocks of the global allocator, whose size the header's `cs_sz` keeps.
    enum Heap {}

    unsafe fn block(bytes: usize, other: u8, tag: u8) -> Obj {
        let o = alloc(Layout::from_size_align(bytes, WORD).unwrap()) as Obj;
        o.write(Object { rc: 1, cs_sz: bytes as u16, other, tag });
        o
    }

    /// The object fields of `o`, a constructor or an array.
    unsafe fn fields(o: Obj) -> Vec<Obj> {
        if (*o).tag == ARRAY_TAG {
            objects::array_items(o).to_vec()
        } else {
            (0..u32::from((*o).other)).map(|i| rt::lean_ctor_get(o, i)).collect()
        }
    }

    unsafe impl Backend for Heap {
        unsafe fn alloc_ctor(tag: u32, num_objs: u32, scalar_sz: usize) -> Obj {
            block(WORD * (1 + num_objs as usize) + scalar_sz, num_objs as u8, tag as u8)
        }
        unsafe fn inc(o: Obj) {
            if !rt::lean_is_scalar(o) {
                (*o).rc += 1;
            }
        }
        unsafe fn dec(o: Obj) {
            let mut dead = vec![o];
            while let Some(o) = dead.pop() {
                if rt::lean_is_scalar(o) {
                    continue;
                }
                (*o).rc -= 1;
                if (*o).rc == 0 {
                    dead.extend(fields(o));
                    let bytes = usize::from((*o).cs_sz);
                    dealloc(o.cast(), Layout::from_size_align(bytes, WORD).unwrap());
                }
            }
        }
        unsafe fn alloc_array(size: usize, capacity: usize) -> Obj {
            let a = block(WORD * (3 + capacity), 0, ARRAY_TAG);
            let words = a.cast::<usize>();
            words.add(1).write(size);
            words.add(2).write(capacity);
            a
        }
        unsafe fn mark_mt(_: Obj) {
            unreachable!()
        }
        fn mk_string(_: &str) -> Obj {
            unreachable!()
        }
        fn nat_from_big(_: &crate::Nat) -> Obj {
            unreachable!()
        }
        unsafe fn nat_to_big(_: Obj) -> crate::Nat {
            unreachable!()
        }
        fn int_from_big(_: &crate::Int) -> Obj {
            unreachable!()
        }
        unsafe fn int_to_big(_: Obj) -> crate::Int {
            unreachable!()
        }
        unsafe fn alloc_sarray(_: u32, _: usize, _: usize) -> Obj {
            unreachable!()
        }
        unsafe fn alloc_closure(_: *const (), _: u32, _: u32) -> Obj {
            unreachable!()
        }
        unsafe fn apply(_: Obj, _: &[Obj]) -> Obj {
            unreachable!()
        }
        unsafe fn alloc_external(_: *mut (), _: unsafe extern "C" fn(*mut ())) -> Obj {
            unreachable!()
        }
        unsafe fn external_data(_: Obj) -> *mut () {
            unreachable!()
        }
        unsafe fn io_error_to_string(_: Obj) -> String {
            unreachable!()
        }
        unsafe fn mk_io_user_error(_: Obj) -> Obj {
            unreachable!()
        }
    }

    /// `structure Rose where value : UInt16; children : Array Rose`, as generated.
    struct Rose {
        value: u16,
        children: Vec<Rose>,
    }

    unsafe impl LeanType<Heap> for Rose {
        fn into_lean(self) -> Obj {
            let _nesting = Nesting::enter();
            unsafe {
                let o = alloc_ctor::<Heap>(0, 2, 0);
                rt::lean_ctor_set(o, 0, LeanType::<Heap>::into_lean(self.value));
                set_nested::<Heap, _>(o, 1, self.children);
                o
            }
        }
        unsafe fn from_lean(o: Obj) -> Self {
            let _nesting = Nesting::enter();
            Rose {
                value: <u16 as LeanType<Heap>>::from_lean(rt::lean_ctor_get(o, 0)),
                children: get_array::<Heap, Rose>(rt::lean_ctor_get(o, 1)),
            }
        }
    }

    /// `inductive Chain | done | link (value : UInt16) (next : Chain)`, as generated.
    enum Chain {
        Done,
        Link { value: u16, next: Box<Chain> },
    }

    unsafe impl LeanType<Heap> for Chain {
        fn into_lean(self) -> Obj {
            let _nesting = Nesting::enter();
            match self {
                Chain::Done => rt::lean_box(0),
                Chain::Link { value, next } => unsafe {
                    let o = alloc_ctor::<Heap>(1, 2, 0);
                    rt::lean_ctor_set(o, 0, LeanType::<Heap>::into_lean(value));
                    set_nested::<Heap, _>(o, 1, *next);
                    o
                },
            }
        }
        unsafe fn from_lean(o: Obj) -> Self {
            let _nesting = Nesting::enter();
            if rt::lean_is_scalar(o) {
                return Chain::Done;
            }
            Chain::Link {
                value: <u16 as LeanType<Heap>>::from_lean(rt::lean_ctor_get(o, 0)),
                next: get_boxed::<Heap, Chain>(rt::lean_ctor_get(o, 1)),
            }
        }
        unsafe fn placed(&mut self) {
            if let Chain::Link { next, .. } = self {
                boxed_placed(next);
            }
        }
    }

    #[test]
    fn miri_boxes_filled_after_the_stack_levels_are_written_through_their_box() {
        const DEPTH: u16 = 150;
        let mut chain = Chain::Done;
        for value in 1..=DEPTH {
            chain = Chain::Link { value, next: Box::new(chain) };
        }
        let back = unsafe { take::<Heap, Chain>(to_object::<Heap, _>(chain)) };
        let mut node = &back;
        let mut expected = DEPTH;
        while let Chain::Link { value, next } = node {
            assert_eq!(*value, expected);
            expected -= 1;
            node = next;
        }
        assert_eq!(expected, 0);
        // Dropped by the loop that a generated Drop would run, not by recursion.
        let mut rest = back;
        while let Chain::Link { next, .. } = rest {
            rest = *next;
        }
    }

    /// `structure Bush where value : UInt16; next : Option Bush`, as generated: the option is
    /// boxed, and the bush in it is told where its box lies through the option.
    struct Bush {
        value: u16,
        next: Box<Option<Bush>>,
    }

    unsafe impl LeanType<Heap> for Bush {
        fn into_lean(self) -> Obj {
            let _nesting = Nesting::enter();
            unsafe {
                let o = alloc_ctor::<Heap>(0, 2, 0);
                rt::lean_ctor_set(o, 0, LeanType::<Heap>::into_lean(self.value));
                set_nested::<Heap, _>(o, 1, *self.next);
                o
            }
        }
        unsafe fn from_lean(o: Obj) -> Self {
            let _nesting = Nesting::enter();
            Bush {
                value: <u16 as LeanType<Heap>>::from_lean(rt::lean_ctor_get(o, 0)),
                next: get_boxed::<Heap, Option<Bush>>(rt::lean_ctor_get(o, 1)),
            }
        }
        unsafe fn placed(&mut self) {
            boxed_placed(&mut self.next);
        }
    }

    #[test]
    fn miri_boxes_filled_later_inside_an_option_are_written_through_their_box() {
        const DEPTH: u16 = 150;
        let mut bush = Bush { value: 0, next: Box::new(None) };
        for value in 1..=DEPTH {
            bush = Bush { value, next: Box::new(Some(bush)) };
        }
        let back = unsafe { take::<Heap, Bush>(to_object::<Heap, _>(bush)) };
        let mut node = &back;
        for value in (1..=DEPTH).rev() {
            assert_eq!(node.value, value);
            node = node.next.as_ref().as_ref().unwrap();
        }
        assert!(node.next.is_none());
        let mut rest = back;
        while let Some(next) = rest.next.take() {
            rest = next;
        }
    }

    #[test]
    fn miri_a_value_crossing_inside_another_conversion_is_whole_when_it_returns() {
        const DEPTH: u16 = 150;
        let mut rose = Rose { value: 0, children: Vec::new() };
        for value in 1..=DEPTH {
            rose = Rose { value, children: vec![rose] };
        }
        // As in a `Drop` or a `from_lean` of a value under way that calls Lean.
        let outer = Nesting::enter();
        let back = unsafe { take::<Heap, Rose>(to_object::<Heap, _>(rose)) };
        let mut node = &back;
        for value in (0..=DEPTH).rev() {
            assert_eq!(node.value, value);
            node = node.children.first().unwrap_or(node);
        }
        drop(outer);
    }
}
