//! Closure application: the runtime library applies a closure to its arguments, consuming both.

use super::Obj;

extern "C" {
    fn vorpa_apply_1(f: Obj, a1: Obj) -> Obj;
    fn vorpa_apply_2(f: Obj, a1: Obj, a2: Obj) -> Obj;
    fn vorpa_apply_3(f: Obj, a1: Obj, a2: Obj, a3: Obj) -> Obj;
    fn vorpa_apply_4(f: Obj, a1: Obj, a2: Obj, a3: Obj, a4: Obj) -> Obj;
    fn vorpa_apply_5(f: Obj, a1: Obj, a2: Obj, a3: Obj, a4: Obj, a5: Obj) -> Obj;
    fn vorpa_apply_6(f: Obj, a1: Obj, a2: Obj, a3: Obj, a4: Obj, a5: Obj, a6: Obj) -> Obj;
    fn vorpa_apply_7(f: Obj, a1: Obj, a2: Obj, a3: Obj, a4: Obj, a5: Obj, a6: Obj, a7: Obj) -> Obj;
    fn vorpa_apply_8(
        f: Obj,
        a1: Obj,
        a2: Obj,
        a3: Obj,
        a4: Obj,
        a5: Obj,
        a6: Obj,
        a7: Obj,
        a8: Obj,
    ) -> Obj;
    fn vorpa_apply_9(
        f: Obj,
        a1: Obj,
        a2: Obj,
        a3: Obj,
        a4: Obj,
        a5: Obj,
        a6: Obj,
        a7: Obj,
        a8: Obj,
        a9: Obj,
    ) -> Obj;
    fn vorpa_apply_10(
        f: Obj,
        a1: Obj,
        a2: Obj,
        a3: Obj,
        a4: Obj,
        a5: Obj,
        a6: Obj,
        a7: Obj,
        a8: Obj,
        a9: Obj,
        a10: Obj,
    ) -> Obj;
    fn vorpa_apply_11(
        f: Obj,
        a1: Obj,
        a2: Obj,
        a3: Obj,
        a4: Obj,
        a5: Obj,
        a6: Obj,
        a7: Obj,
        a8: Obj,
        a9: Obj,
        a10: Obj,
        a11: Obj,
    ) -> Obj;
    fn vorpa_apply_12(
        f: Obj,
        a1: Obj,
        a2: Obj,
        a3: Obj,
        a4: Obj,
        a5: Obj,
        a6: Obj,
        a7: Obj,
        a8: Obj,
        a9: Obj,
        a10: Obj,
        a11: Obj,
        a12: Obj,
    ) -> Obj;
    fn vorpa_apply_13(
        f: Obj,
        a1: Obj,
        a2: Obj,
        a3: Obj,
        a4: Obj,
        a5: Obj,
        a6: Obj,
        a7: Obj,
        a8: Obj,
        a9: Obj,
        a10: Obj,
        a11: Obj,
        a12: Obj,
        a13: Obj,
    ) -> Obj;
    fn vorpa_apply_14(
        f: Obj,
        a1: Obj,
        a2: Obj,
        a3: Obj,
        a4: Obj,
        a5: Obj,
        a6: Obj,
        a7: Obj,
        a8: Obj,
        a9: Obj,
        a10: Obj,
        a11: Obj,
        a12: Obj,
        a13: Obj,
        a14: Obj,
    ) -> Obj;
    fn vorpa_apply_15(
        f: Obj,
        a1: Obj,
        a2: Obj,
        a3: Obj,
        a4: Obj,
        a5: Obj,
        a6: Obj,
        a7: Obj,
        a8: Obj,
        a9: Obj,
        a10: Obj,
        a11: Obj,
        a12: Obj,
        a13: Obj,
        a14: Obj,
        a15: Obj,
    ) -> Obj;
    fn vorpa_apply_16(
        f: Obj,
        a1: Obj,
        a2: Obj,
        a3: Obj,
        a4: Obj,
        a5: Obj,
        a6: Obj,
        a7: Obj,
        a8: Obj,
        a9: Obj,
        a10: Obj,
        a11: Obj,
        a12: Obj,
        a13: Obj,
        a14: Obj,
        a15: Obj,
        a16: Obj,
    ) -> Obj;
}

/// Applies the closure `f` to 1 argument, consuming them and `f`.
///
/// # Safety
/// `f` is a live closure and every argument a live value, all owned by the caller.
#[inline(always)]
pub unsafe fn lean_apply_1(f: Obj, a1: Obj) -> Obj {
    vorpa_apply_1(f, a1)
}

/// Applies the closure `f` to 2 arguments, consuming them and `f`.
///
/// # Safety
/// `f` is a live closure and every argument a live value, all owned by the caller.
#[inline(always)]
pub unsafe fn lean_apply_2(f: Obj, a1: Obj, a2: Obj) -> Obj {
    vorpa_apply_2(f, a1, a2)
}

/// Applies the closure `f` to 3 arguments, consuming them and `f`.
///
/// # Safety
/// `f` is a live closure and every argument a live value, all owned by the caller.
#[inline(always)]
pub unsafe fn lean_apply_3(f: Obj, a1: Obj, a2: Obj, a3: Obj) -> Obj {
    vorpa_apply_3(f, a1, a2, a3)
}

/// Applies the closure `f` to 4 arguments, consuming them and `f`.
///
/// # Safety
/// `f` is a live closure and every argument a live value, all owned by the caller.
#[inline(always)]
pub unsafe fn lean_apply_4(f: Obj, a1: Obj, a2: Obj, a3: Obj, a4: Obj) -> Obj {
    vorpa_apply_4(f, a1, a2, a3, a4)
}

/// Applies the closure `f` to 5 arguments, consuming them and `f`.
///
/// # Safety
/// `f` is a live closure and every argument a live value, all owned by the caller.
#[inline(always)]
pub unsafe fn lean_apply_5(f: Obj, a1: Obj, a2: Obj, a3: Obj, a4: Obj, a5: Obj) -> Obj {
    vorpa_apply_5(f, a1, a2, a3, a4, a5)
}

/// Applies the closure `f` to 6 arguments, consuming them and `f`.
///
/// # Safety
/// `f` is a live closure and every argument a live value, all owned by the caller.
#[inline(always)]
pub unsafe fn lean_apply_6(f: Obj, a1: Obj, a2: Obj, a3: Obj, a4: Obj, a5: Obj, a6: Obj) -> Obj {
    vorpa_apply_6(f, a1, a2, a3, a4, a5, a6)
}

/// Applies the closure `f` to 7 arguments, consuming them and `f`.
///
/// # Safety
/// `f` is a live closure and every argument a live value, all owned by the caller.
#[allow(clippy::too_many_arguments)]
#[inline(always)]
pub unsafe fn lean_apply_7(
    f: Obj,
    a1: Obj,
    a2: Obj,
    a3: Obj,
    a4: Obj,
    a5: Obj,
    a6: Obj,
    a7: Obj,
) -> Obj {
    vorpa_apply_7(f, a1, a2, a3, a4, a5, a6, a7)
}

/// Applies the closure `f` to 8 arguments, consuming them and `f`.
///
/// # Safety
/// `f` is a live closure and every argument a live value, all owned by the caller.
#[allow(clippy::too_many_arguments)]
#[inline(always)]
pub unsafe fn lean_apply_8(
    f: Obj,
    a1: Obj,
    a2: Obj,
    a3: Obj,
    a4: Obj,
    a5: Obj,
    a6: Obj,
    a7: Obj,
    a8: Obj,
) -> Obj {
    vorpa_apply_8(f, a1, a2, a3, a4, a5, a6, a7, a8)
}

/// Applies the closure `f` to 9 arguments, consuming them and `f`.
///
/// # Safety
/// `f` is a live closure and every argument a live value, all owned by the caller.
#[allow(clippy::too_many_arguments)]
#[inline(always)]
pub unsafe fn lean_apply_9(
    f: Obj,
    a1: Obj,
    a2: Obj,
    a3: Obj,
    a4: Obj,
    a5: Obj,
    a6: Obj,
    a7: Obj,
    a8: Obj,
    a9: Obj,
) -> Obj {
    vorpa_apply_9(f, a1, a2, a3, a4, a5, a6, a7, a8, a9)
}

/// Applies the closure `f` to 10 arguments, consuming them and `f`.
///
/// # Safety
/// `f` is a live closure and every argument a live value, all owned by the caller.
#[allow(clippy::too_many_arguments)]
#[inline(always)]
pub unsafe fn lean_apply_10(
    f: Obj,
    a1: Obj,
    a2: Obj,
    a3: Obj,
    a4: Obj,
    a5: Obj,
    a6: Obj,
    a7: Obj,
    a8: Obj,
    a9: Obj,
    a10: Obj,
) -> Obj {
    vorpa_apply_10(f, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10)
}

/// Applies the closure `f` to 11 arguments, consuming them and `f`.
///
/// # Safety
/// `f` is a live closure and every argument a live value, all owned by the caller.
#[allow(clippy::too_many_arguments)]
#[inline(always)]
pub unsafe fn lean_apply_11(
    f: Obj,
    a1: Obj,
    a2: Obj,
    a3: Obj,
    a4: Obj,
    a5: Obj,
    a6: Obj,
    a7: Obj,
    a8: Obj,
    a9: Obj,
    a10: Obj,
    a11: Obj,
) -> Obj {
    vorpa_apply_11(f, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11)
}

/// Applies the closure `f` to 12 arguments, consuming them and `f`.
///
/// # Safety
/// `f` is a live closure and every argument a live value, all owned by the caller.
#[allow(clippy::too_many_arguments)]
#[inline(always)]
pub unsafe fn lean_apply_12(
    f: Obj,
    a1: Obj,
    a2: Obj,
    a3: Obj,
    a4: Obj,
    a5: Obj,
    a6: Obj,
    a7: Obj,
    a8: Obj,
    a9: Obj,
    a10: Obj,
    a11: Obj,
    a12: Obj,
) -> Obj {
    vorpa_apply_12(f, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12)
}

/// Applies the closure `f` to 13 arguments, consuming them and `f`.
///
/// # Safety
/// `f` is a live closure and every argument a live value, all owned by the caller.
#[allow(clippy::too_many_arguments)]
#[inline(always)]
pub unsafe fn lean_apply_13(
    f: Obj,
    a1: Obj,
    a2: Obj,
    a3: Obj,
    a4: Obj,
    a5: Obj,
    a6: Obj,
    a7: Obj,
    a8: Obj,
    a9: Obj,
    a10: Obj,
    a11: Obj,
    a12: Obj,
    a13: Obj,
) -> Obj {
    vorpa_apply_13(f, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13)
}

/// Applies the closure `f` to 14 arguments, consuming them and `f`.
///
/// # Safety
/// `f` is a live closure and every argument a live value, all owned by the caller.
#[allow(clippy::too_many_arguments)]
#[inline(always)]
pub unsafe fn lean_apply_14(
    f: Obj,
    a1: Obj,
    a2: Obj,
    a3: Obj,
    a4: Obj,
    a5: Obj,
    a6: Obj,
    a7: Obj,
    a8: Obj,
    a9: Obj,
    a10: Obj,
    a11: Obj,
    a12: Obj,
    a13: Obj,
    a14: Obj,
) -> Obj {
    vorpa_apply_14(
        f, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14,
    )
}

/// Applies the closure `f` to 15 arguments, consuming them and `f`.
///
/// # Safety
/// `f` is a live closure and every argument a live value, all owned by the caller.
#[allow(clippy::too_many_arguments)]
#[inline(always)]
pub unsafe fn lean_apply_15(
    f: Obj,
    a1: Obj,
    a2: Obj,
    a3: Obj,
    a4: Obj,
    a5: Obj,
    a6: Obj,
    a7: Obj,
    a8: Obj,
    a9: Obj,
    a10: Obj,
    a11: Obj,
    a12: Obj,
    a13: Obj,
    a14: Obj,
    a15: Obj,
) -> Obj {
    vorpa_apply_15(
        f, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15,
    )
}

/// Applies the closure `f` to 16 arguments, consuming them and `f`.
///
/// # Safety
/// `f` is a live closure and every argument a live value, all owned by the caller.
#[allow(clippy::too_many_arguments)]
#[inline(always)]
pub unsafe fn lean_apply_16(
    f: Obj,
    a1: Obj,
    a2: Obj,
    a3: Obj,
    a4: Obj,
    a5: Obj,
    a6: Obj,
    a7: Obj,
    a8: Obj,
    a9: Obj,
    a10: Obj,
    a11: Obj,
    a12: Obj,
    a13: Obj,
    a14: Obj,
    a15: Obj,
    a16: Obj,
) -> Obj {
    vorpa_apply_16(
        f, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16,
    )
}

/// Applies the closure `f` to any number of arguments, consuming them and `f`.
///
/// # Safety
/// `f` is a live closure and every argument a live value, all owned by the caller.
#[inline(always)]
pub unsafe fn lean_apply_m(f: Obj, args: &[Obj]) -> Obj {
    super::ffi::vorpa_apply_m(f, args.len(), args.as_ptr())
}
