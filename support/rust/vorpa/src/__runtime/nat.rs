//! Natural-number literals.

use std::ffi::CString;

use super::{ffi, lean_box, Obj};

const MAX_SMALL_NAT: usize = usize::MAX >> 1;

/// The Nat `n`: a scalar when it fits one.
///
/// # Safety
/// None: a large value is allocated by the runtime.
#[inline(always)]
pub unsafe fn lean_usize_to_nat(n: usize) -> Obj {
    if n <= MAX_SMALL_NAT {
        lean_box(n)
    } else {
        ffi::vorpa_usize_to_nat(n)
    }
}

/// The Nat of a decimal literal too large for a machine word.
///
/// # Safety
/// `digits` is a non-empty run of decimal digits.
pub unsafe fn lean_cstr_to_nat(digits: &str) -> Obj {
    let digits = CString::new(digits).unwrap_or_default();
    ffi::vorpa_cstr_to_nat(digits.as_ptr())
}
