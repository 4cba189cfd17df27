//! Closure application: the runtime library applies a closure to its arguments, consuming both.

use super::Obj;

/// `lean_apply_<n>`: applies the closure `f` to n arguments through `vorpa_apply_<n>`.
macro_rules! apply {
    ($($name:ident => $library:ident($($arg:ident),+);)*) => {
        extern "C" {
            $(fn $library(f: Obj, $($arg: Obj),+) -> Obj;)*
        }
        $(
            /// Applies the closure `f` to the arguments, consuming them and `f`.
            ///
            /// # Safety
            /// `f` is a live closure and every argument a live value, all owned by the caller.
            #[allow(clippy::too_many_arguments)]
            #[inline(always)]
            pub unsafe fn $name(f: Obj, $($arg: Obj),+) -> Obj {
                $library(f, $($arg),+)
            }
        )*
    };
}

apply! {
    lean_apply_1 => vorpa_apply_1(a1);
    lean_apply_2 => vorpa_apply_2(a1, a2);
    lean_apply_3 => vorpa_apply_3(a1, a2, a3);
    lean_apply_4 => vorpa_apply_4(a1, a2, a3, a4);
    lean_apply_5 => vorpa_apply_5(a1, a2, a3, a4, a5);
    lean_apply_6 => vorpa_apply_6(a1, a2, a3, a4, a5, a6);
    lean_apply_7 => vorpa_apply_7(a1, a2, a3, a4, a5, a6, a7);
    lean_apply_8 => vorpa_apply_8(a1, a2, a3, a4, a5, a6, a7, a8);
    lean_apply_9 => vorpa_apply_9(a1, a2, a3, a4, a5, a6, a7, a8, a9);
    lean_apply_10 => vorpa_apply_10(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10);
    lean_apply_11 => vorpa_apply_11(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11);
    lean_apply_12 => vorpa_apply_12(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12);
    lean_apply_13 => vorpa_apply_13(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13);
    lean_apply_14 => vorpa_apply_14(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14);
    lean_apply_15 => vorpa_apply_15(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15);
    lean_apply_16 => vorpa_apply_16(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16);
}

/// Applies the closure `f` to any number of arguments, consuming them and `f`.
///
/// # Safety
/// `f` is a live closure and every argument a live value, all owned by the caller.
#[inline(always)]
pub unsafe fn lean_apply_m(f: Obj, args: &[Obj]) -> Obj {
    super::ffi::vorpa_apply_m(f, args.len(), args.as_ptr())
}
