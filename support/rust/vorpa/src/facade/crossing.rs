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
