//! The primitives that `vorpa.h` inlines, inline here too with the same bodies: Nat arithmetic
//! and comparisons on scalars, the fixed-width integers, and array access. Each falls back to
//! the runtime library where `vorpa.h` does. The build script makes every primitive named in
//! this file `intrinsics::<name>` and holds it to the primitive's signature; the tests compare
//! each with the library's own definition.

#![allow(clippy::missing_safety_doc)]

use super::lean_is_scalar as is_scalar;
use super::{ffi, lean_box, lean_dec, lean_inc, lean_is_exclusive, lean_unbox, Obj};

const MAX_SMALL_NAT: usize = usize::MAX >> 1;

#[inline(always)]
fn both_scalar(a: Obj, b: Obj) -> bool {
    is_scalar(a) && is_scalar(b)
}

#[inline(always)]
unsafe fn nat_of_usize(n: usize) -> Obj {
    if n <= MAX_SMALL_NAT {
        lean_box(n)
    } else {
        ffi::vorpa_usize_to_nat(n)
    }
}

// Nat

#[inline(always)]
pub unsafe fn lean_nat_add(a0: Obj, a1: Obj) -> Obj {
    if both_scalar(a0, a1) {
        return nat_of_usize(lean_unbox(a0) + lean_unbox(a1));
    }
    ffi::vorpa_nat_big_add(a0, a1)
}

#[inline(always)]
pub unsafe fn lean_nat_sub(a0: Obj, a1: Obj) -> Obj {
    if both_scalar(a0, a1) {
        return lean_box(lean_unbox(a0).saturating_sub(lean_unbox(a1)));
    }
    ffi::vorpa_nat_big_sub(a0, a1)
}

#[inline(always)]
pub unsafe fn lean_nat_mul(a0: Obj, a1: Obj) -> Obj {
    if both_scalar(a0, a1) {
        if let Some(product) = lean_unbox(a0).checked_mul(lean_unbox(a1)) {
            return nat_of_usize(product);
        }
    }
    ffi::vorpa_nat_big_mul(a0, a1)
}

#[inline(always)]
pub unsafe fn lean_nat_div(a0: Obj, a1: Obj) -> Obj {
    if both_scalar(a0, a1) {
        let b = lean_unbox(a1);
        return lean_box(lean_unbox(a0).checked_div(b).unwrap_or(0));
    }
    ffi::vorpa_nat_big_div(a0, a1)
}

#[inline(always)]
pub unsafe fn lean_nat_mod(a0: Obj, a1: Obj) -> Obj {
    if both_scalar(a0, a1) {
        let b = lean_unbox(a1);
        return if b == 0 {
            a0
        } else {
            lean_box(lean_unbox(a0) % b)
        };
    }
    ffi::vorpa_nat_big_mod(a0, a1)
}

#[inline(always)]
pub unsafe fn lean_nat_dec_eq(a0: Obj, a1: Obj) -> u8 {
    // Canonical forms: a scalar never equals a big number.
    if is_scalar(a0) || is_scalar(a1) {
        return u8::from(a0 == a1);
    }
    ffi::vorpa_nat_big_eq(a0, a1)
}

#[inline(always)]
pub unsafe fn lean_nat_dec_le(a0: Obj, a1: Obj) -> u8 {
    if both_scalar(a0, a1) {
        return u8::from((a0 as usize) <= (a1 as usize));
    }
    ffi::vorpa_nat_big_le(a0, a1)
}

#[inline(always)]
pub unsafe fn lean_nat_dec_lt(a0: Obj, a1: Obj) -> u8 {
    if both_scalar(a0, a1) {
        return u8::from((a0 as usize) < (a1 as usize));
    }
    ffi::vorpa_nat_big_lt(a0, a1)
}

// Fixed-width unsigned integers: arithmetic wraps, division by 0 gives 0 and modulo by 0 the
// dividend, shift counts are taken modulo the width.

macro_rules! unsigned {
    ($t:ty, $to_nat:ident; $add:ident, $sub:ident, $mul:ident, $div:ident, $mod_:ident,
     $land:ident, $lor:ident, $xor:ident, $shl:ident, $shr:ident, $complement:ident, $neg:ident,
     $eq:ident, $lt:ident, $le:ident, $of_nat:ident) => {
        #[inline(always)]
        pub unsafe fn $add(a0: $t, a1: $t) -> $t {
            a0.wrapping_add(a1)
        }
        #[inline(always)]
        pub unsafe fn $sub(a0: $t, a1: $t) -> $t {
            a0.wrapping_sub(a1)
        }
        #[inline(always)]
        pub unsafe fn $mul(a0: $t, a1: $t) -> $t {
            a0.wrapping_mul(a1)
        }
        #[inline(always)]
        pub unsafe fn $div(a0: $t, a1: $t) -> $t {
            a0.checked_div(a1).unwrap_or(0)
        }
        #[inline(always)]
        pub unsafe fn $mod_(a0: $t, a1: $t) -> $t {
            a0.checked_rem(a1).unwrap_or(a0)
        }
        #[inline(always)]
        pub unsafe fn $land(a0: $t, a1: $t) -> $t {
            a0 & a1
        }
        #[inline(always)]
        pub unsafe fn $lor(a0: $t, a1: $t) -> $t {
            a0 | a1
        }
        #[inline(always)]
        pub unsafe fn $xor(a0: $t, a1: $t) -> $t {
            a0 ^ a1
        }
        #[inline(always)]
        pub unsafe fn $shl(a0: $t, a1: $t) -> $t {
            a0 << (a1 % <$t>::BITS as $t)
        }
        #[inline(always)]
        pub unsafe fn $shr(a0: $t, a1: $t) -> $t {
            a0 >> (a1 % <$t>::BITS as $t)
        }
        #[inline(always)]
        pub unsafe fn $complement(a0: $t) -> $t {
            !a0
        }
        #[inline(always)]
        pub unsafe fn $neg(a0: $t) -> $t {
            a0.wrapping_neg()
        }
        #[inline(always)]
        pub unsafe fn $eq(a0: $t, a1: $t) -> u8 {
            u8::from(a0 == a1)
        }
        #[inline(always)]
        pub unsafe fn $lt(a0: $t, a1: $t) -> u8 {
            u8::from(a0 < a1)
        }
        #[inline(always)]
        pub unsafe fn $le(a0: $t, a1: $t) -> u8 {
            u8::from(a0 <= a1)
        }
        #[inline(always)]
        pub unsafe fn $of_nat(a0: Obj) -> $t {
            if is_scalar(a0) {
                lean_unbox(a0) as $t
            } else {
                ffi::vorpa_big_low_bits(a0) as $t
            }
        }
        #[inline(always)]
        pub unsafe fn $to_nat(a0: $t) -> Obj {
            nat_of_usize(a0 as usize)
        }
    };
}

unsigned!(u8, lean_uint8_to_nat; lean_uint8_add, lean_uint8_sub, lean_uint8_mul, lean_uint8_div,
    lean_uint8_mod, lean_uint8_land, lean_uint8_lor, lean_uint8_xor, lean_uint8_shift_left,
    lean_uint8_shift_right, lean_uint8_complement, lean_uint8_neg, lean_uint8_dec_eq,
    lean_uint8_dec_lt, lean_uint8_dec_le, lean_uint8_of_nat);
unsigned!(u16, lean_uint16_to_nat; lean_uint16_add, lean_uint16_sub, lean_uint16_mul,
    lean_uint16_div, lean_uint16_mod, lean_uint16_land, lean_uint16_lor, lean_uint16_xor,
    lean_uint16_shift_left, lean_uint16_shift_right, lean_uint16_complement, lean_uint16_neg,
    lean_uint16_dec_eq, lean_uint16_dec_lt, lean_uint16_dec_le, lean_uint16_of_nat);
unsigned!(u32, lean_uint32_to_nat; lean_uint32_add, lean_uint32_sub, lean_uint32_mul,
    lean_uint32_div, lean_uint32_mod, lean_uint32_land, lean_uint32_lor, lean_uint32_xor,
    lean_uint32_shift_left, lean_uint32_shift_right, lean_uint32_complement, lean_uint32_neg,
    lean_uint32_dec_eq, lean_uint32_dec_lt, lean_uint32_dec_le, lean_uint32_of_nat);
unsigned!(u64, lean_uint64_to_nat; lean_uint64_add, lean_uint64_sub, lean_uint64_mul,
    lean_uint64_div, lean_uint64_mod, lean_uint64_land, lean_uint64_lor, lean_uint64_xor,
    lean_uint64_shift_left, lean_uint64_shift_right, lean_uint64_complement, lean_uint64_neg,
    lean_uint64_dec_eq, lean_uint64_dec_lt, lean_uint64_dec_le, lean_uint64_of_nat);
unsigned!(usize, lean_usize_to_nat; lean_usize_add, lean_usize_sub, lean_usize_mul,
    lean_usize_div, lean_usize_mod, lean_usize_land, lean_usize_lor, lean_usize_xor,
    lean_usize_shift_left, lean_usize_shift_right, lean_usize_complement, lean_usize_neg,
    lean_usize_dec_eq, lean_usize_dec_lt, lean_usize_dec_le, lean_usize_of_nat);

#[inline(always)]
pub unsafe fn lean_uint64_mix_hash(a0: u64, a1: u64) -> u64 {
    const M: u64 = 0xc6a4_a793_5bd1_e995;
    let mut k = a1.wrapping_mul(M);
    k ^= k >> 47;
    k ^= M;
    (a0 ^ k).wrapping_mul(M)
}

#[inline(always)]
pub unsafe fn lean_strict_and(a0: u8, a1: u8) -> u8 {
    u8::from(a0 != 0 && a1 != 0)
}

#[inline(always)]
pub unsafe fn lean_strict_or(a0: u8, a1: u8) -> u8 {
    u8::from(a0 != 0 || a1 != 0)
}

// Arrays: the header, then the size and capacity, then the elements.

#[repr(C)]
struct ArrayObject {
    header: super::Object,
    size: usize,
    capacity: usize,
}

#[inline(always)]
unsafe fn array_size(a: Obj) -> usize {
    (*a.cast::<ArrayObject>()).size
}

#[inline(always)]
unsafe fn array_slot(a: Obj, i: usize) -> *mut Obj {
    a.cast::<u8>()
        .add(core::mem::size_of::<ArrayObject>())
        .cast::<Obj>()
        .add(i)
}

#[inline(always)]
pub unsafe fn lean_array_size(a0: Obj) -> usize {
    array_size(a0)
}

#[inline(always)]
pub unsafe fn lean_array_get_size(a0: Obj) -> Obj {
    lean_box(array_size(a0))
}

#[inline(always)]
pub unsafe fn lean_array_uget(a0: Obj, a1: usize) -> Obj {
    let v = *array_slot(a0, a1);
    lean_inc(v);
    v
}

#[inline(always)]
pub unsafe fn lean_array_fget(a0: Obj, a1: Obj) -> Obj {
    lean_array_uget(a0, lean_unbox(a1))
}

/// a0 is the default value, a1 the array and a2 the index.
#[inline(always)]
pub unsafe fn lean_array_get(a0: Obj, a1: Obj, a2: Obj) -> Obj {
    if is_scalar(a2) && lean_unbox(a2) < array_size(a1) {
        return lean_array_uget(a1, lean_unbox(a2));
    }
    lean_inc(a0);
    ffi::vorpa_array_get_panic(a0)
}

#[inline(always)]
pub unsafe fn lean_array_uset(a0: Obj, a1: usize, a2: Obj) -> Obj {
    let a = if lean_is_exclusive(a0) {
        a0
    } else {
        ffi::vorpa_array_unshare(a0)
    };
    let slot = array_slot(a, a1);
    lean_dec(*slot);
    *slot = a2;
    a
}

#[inline(always)]
pub unsafe fn lean_array_fset(a0: Obj, a1: Obj, a2: Obj) -> Obj {
    lean_array_uset(a0, lean_unbox(a1), a2)
}

#[inline(always)]
pub unsafe fn lean_array_set(a0: Obj, a1: Obj, a2: Obj) -> Obj {
    if is_scalar(a1) && lean_unbox(a1) < array_size(a0) {
        return lean_array_uset(a0, lean_unbox(a1), a2);
    }
    ffi::vorpa_array_set_panic(a0, a2)
}
