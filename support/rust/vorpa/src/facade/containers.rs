//! Lean's `ByteArray`, `FloatArray` and `List` (an `Array` is a `Vec`).

use super::backend::Backend;
use super::lean_type::LeanType;
use super::nesting;
use super::objects;
use crate::__runtime::{self as rt, Obj};

/// Lean's `ByteArray`.
#[derive(Clone, Debug, PartialEq, Eq, Hash, Default)]
pub struct ByteArray(pub Vec<u8>);

/// Lean's `FloatArray`.
#[derive(Clone, Debug, PartialEq, Default)]
pub struct FloatArray(pub Vec<f64>);

/// Lean's `List`: a `Vec` of its elements in order, converted without recursion.
#[derive(Clone, Debug, PartialEq, Eq, Hash, Default)]
pub struct List<T>(pub Vec<T>);

impl From<Vec<u8>> for ByteArray {
    fn from(bytes: Vec<u8>) -> Self {
        ByteArray(bytes)
    }
}

impl From<Vec<f64>> for FloatArray {
    fn from(floats: Vec<f64>) -> Self {
        FloatArray(floats)
    }
}

impl<T> From<Vec<T>> for List<T> {
    fn from(items: Vec<T>) -> Self {
        List(items)
    }
}

impl<T> FromIterator<T> for List<T> {
    fn from_iter<I: IntoIterator<Item = T>>(iter: I) -> Self {
        List(iter.into_iter().collect())
    }
}

unsafe impl<B: Backend> LeanType<B> for ByteArray {
    fn into_lean(self) -> Obj {
        unsafe { objects::sarray_of::<B, u8>(&self.0) }
    }
    unsafe fn from_lean(o: Obj) -> Self {
        ByteArray(objects::sarray_items::<u8>(o).to_vec())
    }
}

unsafe impl<B: Backend> LeanType<B> for FloatArray {
    fn into_lean(self) -> Obj {
        unsafe { objects::sarray_of::<B, f64>(&self.0) }
    }
    unsafe fn from_lean(o: Obj) -> Self {
        FloatArray(objects::sarray_items::<f64>(o).to_vec())
    }
}

unsafe impl<B: Backend, T: LeanType<B>> LeanType<B> for List<T> {
    fn into_lean(self) -> Obj {
        let mut list = rt::lean_box(0);
        for item in self.0.into_iter().rev() {
            list = objects::ctor::<B>(1, &[item.into_lean(), list]);
        }
        list
    }
    unsafe fn from_lean(o: Obj) -> Self {
        let mut items = Vec::new();
        let mut cell = o;
        while !rt::lean_is_scalar(cell) {
            items.push(T::from_lean(rt::lean_ctor_get(cell, 0)));
            cell = rt::lean_ctor_get(cell, 1);
        }
        nesting::all_placed::<B, T>(&mut items);
        List(items)
    }
}
