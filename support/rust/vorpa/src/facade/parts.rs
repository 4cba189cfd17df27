//! The objects of Lean's `Option`, `Except` and pairs, built and read part by part through
//! functions given for the parts: their `LeanType` forms convert each part at once, and a
//! recursive type's conversions put deep parts off (see `nesting`).

use super::backend::Backend;
use crate::__runtime::{self as rt, Obj};

/// The object of `value`, whose value `set` writes into its field.
pub fn option_into_lean<B: Backend, T>(value: Option<T>, set: impl FnOnce(Obj, u32, T)) -> Obj {
    match value {
        None => rt::lean_box(0),
        Some(value) => {
            let o = unsafe { B::alloc_ctor(1, 1, 0) };
            set(o, 0, value);
            o
        }
    }
}

/// # Safety
/// `o` is a live `Option` object, whose value `some` accepts.
pub unsafe fn option_from_lean<T>(o: Obj, some: impl FnOnce(Obj) -> T) -> Option<T> {
    if rt::lean_is_scalar(o) {
        None
    } else {
        Some(some(rt::lean_ctor_get(o, 0)))
    }
}

/// The object of `value`, whose error `error` writes into its field, or whose value `ok` does.
pub fn except_into_lean<B: Backend, T, E>(
    value: Result<T, E>,
    error: impl FnOnce(Obj, u32, E),
    ok: impl FnOnce(Obj, u32, T),
) -> Obj {
    let o = unsafe { B::alloc_ctor(u32::from(value.is_ok()), 1, 0) };
    match value {
        Err(e) => error(o, 0, e),
        Ok(value) => ok(o, 0, value),
    }
    o
}

/// # Safety
/// `o` is a live `Except` object, whose error `error` accepts and whose value `ok` does.
pub unsafe fn except_from_lean<T, E>(
    o: Obj,
    error: impl FnOnce(Obj) -> E,
    ok: impl FnOnce(Obj) -> T,
) -> Result<T, E> {
    let field = rt::lean_ctor_get(o, 0);
    if rt::lean_obj_tag(o) == 0 {
        Err(error(field))
    } else {
        Ok(ok(field))
    }
}

/// The object of a pair, whose parts `first` and `second` write into its fields.
pub fn pair_into_lean<B: Backend, A, C>(
    (a, c): (A, C),
    first: impl FnOnce(Obj, u32, A),
    second: impl FnOnce(Obj, u32, C),
) -> Obj {
    let o = unsafe { B::alloc_ctor(0, 2, 0) };
    first(o, 0, a);
    second(o, 1, c);
    o
}

/// # Safety
/// `o` is a live pair object, whose parts `first` and `second` accept.
pub unsafe fn pair_from_lean<A, C>(
    o: Obj,
    first: impl FnOnce(Obj) -> A,
    second: impl FnOnce(Obj) -> C,
) -> (A, C) {
    let a = first(rt::lean_ctor_get(o, 0));
    (a, second(rt::lean_ctor_get(o, 1)))
}
