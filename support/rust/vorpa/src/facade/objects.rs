//! The containers' object layouts as `vorpa.h` gives them, for the conversions of the facade.

use super::backend::Backend;
use crate::__runtime::{self as rt, Obj, Object};

#[repr(C)]
struct Sized3 {
    header: Object,
    size: usize,
    capacity: usize,
    length: usize,
}

#[repr(C)]
struct Sized2 {
    header: Object,
    size: usize,
    capacity: usize,
}

/// A constructor object of `tag` with the owned object fields `fields`.
pub(crate) fn ctor<B: Backend>(tag: u32, fields: &[Obj]) -> Obj {
    unsafe {
        let o = B::alloc_ctor(tag, fields.len() as u32, 0);
        for (i, &field) in fields.iter().enumerate() {
            rt::lean_ctor_set(o, i as u32, field);
        }
        o
    }
}

/// The UTF-8 bytes of a string object, without its NUL.
///
/// # Safety
/// `s` is a live string object that outlives the slice.
pub(crate) unsafe fn string_bytes<'a>(s: Obj) -> &'a [u8] {
    let header = s as *const Sized3;
    let data = header.add(1) as *const u8;
    core::slice::from_raw_parts(data, (*header).size - 1)
}

/// The elements of an array object, borrowed.
///
/// # Safety
/// `a` is a live array object that outlives the slice.
pub(crate) unsafe fn array_items<'a>(a: Obj) -> &'a [Obj] {
    let header = a as *const Sized2;
    core::slice::from_raw_parts(header.add(1) as *const Obj, (*header).size)
}

/// Sets the element count of an array or scalar array made with room for at least `size`.
///
/// # Safety
/// `a` is an exclusive array or scalar array whose capacity is at least `size`.
pub(crate) unsafe fn set_array_size(a: Obj, size: usize) {
    (*(a as *mut Sized2)).size = size;
}

/// A new array of the owned values `items`, allocated by the backend `B`.
///
/// # Safety
/// Every item is a live value whose reference moves into the array.
pub(crate) unsafe fn array_of<B: Backend>(items: &[Obj]) -> Obj {
    let a = B::alloc_array(items.len(), items.len());
    let header = a as *mut Sized2;
    core::ptr::copy_nonoverlapping(items.as_ptr(), header.add(1) as *mut Obj, items.len());
    a
}

/// The element slots of an array object, to be set in place.
///
/// # Safety
/// `a` is a live array object that no one else reads while its slots are set.
pub(crate) unsafe fn array_slots(a: Obj) -> *mut Obj {
    (a as *mut Sized2).add(1) as *mut Obj
}

/// The elements of a scalar array (ByteArray or FloatArray), borrowed.
///
/// # Safety
/// `a` is a live scalar array of elements of type `T` that outlives the slice.
pub(crate) unsafe fn sarray_items<'a, T>(a: Obj) -> &'a [T] {
    let header = a as *const Sized2;
    core::slice::from_raw_parts(header.add(1) as *const T, (*header).size)
}

/// A new scalar array of `items`, allocated by the backend `B`.
///
/// # Safety
/// `T` is the element type of a scalar array Lean has (1 or 8 bytes).
pub(crate) unsafe fn sarray_of<B: Backend, T: Copy>(items: &[T]) -> Obj {
    let a = B::alloc_sarray(core::mem::size_of::<T>() as u32, items.len(), items.len());
    let header = a as *mut Sized2;
    core::ptr::copy_nonoverlapping(items.as_ptr(), header.add(1) as *mut T, items.len());
    a
}
