//! Each inline fast path against the runtime library's own definition of the same primitive,
//! on the edge values of its arguments.

use vorpa::__runtime as rt;
use vorpa::__runtime::intrinsics as i;
use vorpa::__runtime::intrinsics::library as lib;
use vorpa::__runtime::Obj;

/// Natural numbers around the scalar limit and past a machine word.
fn nats() -> Vec<Obj> {
    let mut values: Vec<Obj> = [
        0usize,
        1,
        2,
        3,
        255,
        65536,
        (usize::MAX >> 1) - 1,
        usize::MAX >> 1,
    ]
    .iter()
    .map(|&n| unsafe { rt::nat::lean_usize_to_nat(n) })
    .collect();
    for digits in [
        "9223372036854775808",
        "18446744073709551616",
        "340282366920938463463374607431768211457",
    ] {
        values.push(unsafe { rt::nat::lean_cstr_to_nat(digits) });
    }
    values
}

#[test]
fn nat_operations_agree_with_the_library() {
    let values = nats();
    type Op = unsafe fn(Obj, Obj) -> Obj;
    type LibraryOp = unsafe extern "C" fn(Obj, Obj) -> Obj;
    let ops: [(&str, Op, LibraryOp); 5] = [
        ("add", i::lean_nat_add, lib::vorpa_lean_nat_add),
        ("sub", i::lean_nat_sub, lib::vorpa_lean_nat_sub),
        ("mul", i::lean_nat_mul, lib::vorpa_lean_nat_mul),
        ("div", i::lean_nat_div, lib::vorpa_lean_nat_div),
        ("mod", i::lean_nat_mod, lib::vorpa_lean_nat_mod),
    ];
    type Test = unsafe fn(Obj, Obj) -> u8;
    type LibraryTest = unsafe extern "C" fn(Obj, Obj) -> u8;
    let tests: [(&str, Test, LibraryTest); 3] = [
        ("dec_eq", i::lean_nat_dec_eq, lib::vorpa_lean_nat_dec_eq),
        ("dec_le", i::lean_nat_dec_le, lib::vorpa_lean_nat_dec_le),
        ("dec_lt", i::lean_nat_dec_lt, lib::vorpa_lean_nat_dec_lt),
    ];
    for &a in &values {
        for &b in &values {
            for (name, inline, library) in ops {
                let (x, y) = unsafe { (inline(a, b), library(a, b)) };
                assert_eq!(unsafe { lib::vorpa_lean_nat_dec_eq(x, y) }, 1, "{name}");
                unsafe {
                    rt::lean_dec(x);
                    rt::lean_dec(y);
                }
            }
            for (name, inline, library) in tests {
                assert_eq!(unsafe { inline(a, b) }, unsafe { library(a, b) }, "{name}");
            }
        }
    }
}

/// Each fixed-width family: `inline = library` pairs of operations, then of comparisons, then
/// the conversions from and to Nat.
macro_rules! unsigned_agree {
    ($name:ident, $t:ty; $($op:ident = $lib_op:ident),*; $($test:ident = $lib_test:ident),*;
     $of_nat:ident = $lib_of_nat:ident, $to_nat:ident = $lib_to_nat:ident) => {
        #[test]
        fn $name() {
            let samples: [$t; 7] = [0, 1, 2, 7, <$t>::MAX / 2, <$t>::MAX - 1, <$t>::MAX];
            for &a in &samples {
                for &b in &samples {
                    $(assert_eq!(unsafe { i::$op(a, b) }, unsafe { lib::$lib_op(a, b) },
                                 "{} {} {}", stringify!($op), a, b);)*
                    $(assert_eq!(unsafe { i::$test(a, b) }, unsafe { lib::$lib_test(a, b) },
                                 "{} {} {}", stringify!($test), a, b);)*
                }
                let nat = unsafe { i::$to_nat(a) };
                let library_nat = unsafe { lib::$lib_to_nat(a) };
                assert_eq!(unsafe { lib::vorpa_lean_nat_dec_eq(nat, library_nat) }, 1);
                assert_eq!(unsafe { i::$of_nat(nat) }, a);
            }
            for n in nats() {
                assert_eq!(unsafe { i::$of_nat(n) }, unsafe { lib::$lib_of_nat(n) });
            }
        }
    };
}

unsigned_agree!(uint8_agrees_with_the_library, u8;
    lean_uint8_add = vorpa_lean_uint8_add, lean_uint8_sub = vorpa_lean_uint8_sub, lean_uint8_mul = vorpa_lean_uint8_mul, lean_uint8_div = vorpa_lean_uint8_div, lean_uint8_mod = vorpa_lean_uint8_mod, lean_uint8_land = vorpa_lean_uint8_land, lean_uint8_lor = vorpa_lean_uint8_lor, lean_uint8_xor = vorpa_lean_uint8_xor, lean_uint8_shift_left = vorpa_lean_uint8_shift_left, lean_uint8_shift_right = vorpa_lean_uint8_shift_right;
    lean_uint8_dec_eq = vorpa_lean_uint8_dec_eq, lean_uint8_dec_lt = vorpa_lean_uint8_dec_lt, lean_uint8_dec_le = vorpa_lean_uint8_dec_le;
    lean_uint8_of_nat = vorpa_lean_uint8_of_nat, lean_uint8_to_nat = vorpa_lean_uint8_to_nat);

unsigned_agree!(uint16_agrees_with_the_library, u16;
    lean_uint16_add = vorpa_lean_uint16_add, lean_uint16_sub = vorpa_lean_uint16_sub, lean_uint16_mul = vorpa_lean_uint16_mul, lean_uint16_div = vorpa_lean_uint16_div, lean_uint16_mod = vorpa_lean_uint16_mod, lean_uint16_land = vorpa_lean_uint16_land, lean_uint16_lor = vorpa_lean_uint16_lor, lean_uint16_xor = vorpa_lean_uint16_xor, lean_uint16_shift_left = vorpa_lean_uint16_shift_left, lean_uint16_shift_right = vorpa_lean_uint16_shift_right;
    lean_uint16_dec_eq = vorpa_lean_uint16_dec_eq, lean_uint16_dec_lt = vorpa_lean_uint16_dec_lt, lean_uint16_dec_le = vorpa_lean_uint16_dec_le;
    lean_uint16_of_nat = vorpa_lean_uint16_of_nat, lean_uint16_to_nat = vorpa_lean_uint16_to_nat);

unsigned_agree!(uint32_agrees_with_the_library, u32;
    lean_uint32_add = vorpa_lean_uint32_add, lean_uint32_sub = vorpa_lean_uint32_sub, lean_uint32_mul = vorpa_lean_uint32_mul, lean_uint32_div = vorpa_lean_uint32_div, lean_uint32_mod = vorpa_lean_uint32_mod, lean_uint32_land = vorpa_lean_uint32_land, lean_uint32_lor = vorpa_lean_uint32_lor, lean_uint32_xor = vorpa_lean_uint32_xor, lean_uint32_shift_left = vorpa_lean_uint32_shift_left, lean_uint32_shift_right = vorpa_lean_uint32_shift_right;
    lean_uint32_dec_eq = vorpa_lean_uint32_dec_eq, lean_uint32_dec_lt = vorpa_lean_uint32_dec_lt, lean_uint32_dec_le = vorpa_lean_uint32_dec_le;
    lean_uint32_of_nat = vorpa_lean_uint32_of_nat, lean_uint32_to_nat = vorpa_lean_uint32_to_nat);

unsigned_agree!(uint64_agrees_with_the_library, u64;
    lean_uint64_add = vorpa_lean_uint64_add, lean_uint64_sub = vorpa_lean_uint64_sub, lean_uint64_mul = vorpa_lean_uint64_mul, lean_uint64_div = vorpa_lean_uint64_div, lean_uint64_mod = vorpa_lean_uint64_mod, lean_uint64_land = vorpa_lean_uint64_land, lean_uint64_lor = vorpa_lean_uint64_lor, lean_uint64_xor = vorpa_lean_uint64_xor, lean_uint64_shift_left = vorpa_lean_uint64_shift_left, lean_uint64_shift_right = vorpa_lean_uint64_shift_right;
    lean_uint64_dec_eq = vorpa_lean_uint64_dec_eq, lean_uint64_dec_lt = vorpa_lean_uint64_dec_lt, lean_uint64_dec_le = vorpa_lean_uint64_dec_le;
    lean_uint64_of_nat = vorpa_lean_uint64_of_nat, lean_uint64_to_nat = vorpa_lean_uint64_to_nat);

unsigned_agree!(usize_agrees_with_the_library, usize;
    lean_usize_add = vorpa_lean_usize_add, lean_usize_sub = vorpa_lean_usize_sub, lean_usize_mul = vorpa_lean_usize_mul, lean_usize_div = vorpa_lean_usize_div, lean_usize_mod = vorpa_lean_usize_mod, lean_usize_land = vorpa_lean_usize_land, lean_usize_lor = vorpa_lean_usize_lor, lean_usize_xor = vorpa_lean_usize_xor, lean_usize_shift_left = vorpa_lean_usize_shift_left, lean_usize_shift_right = vorpa_lean_usize_shift_right;
    lean_usize_dec_eq = vorpa_lean_usize_dec_eq, lean_usize_dec_lt = vorpa_lean_usize_dec_lt, lean_usize_dec_le = vorpa_lean_usize_dec_le;
    lean_usize_of_nat = vorpa_lean_usize_of_nat, lean_usize_to_nat = vorpa_lean_usize_to_nat);

#[test]
fn unary_and_mixed_operations_agree_with_the_library() {
    for a in [0u64, 1, 0x8000_0000_0000_0000, u64::MAX] {
        unsafe {
            assert_eq!(
                i::lean_uint64_complement(a),
                lib::vorpa_lean_uint64_complement(a)
            );
            assert_eq!(i::lean_uint64_neg(a), lib::vorpa_lean_uint64_neg(a));
            for b in [0u64, 3, u64::MAX] {
                assert_eq!(
                    i::lean_uint64_mix_hash(a, b),
                    lib::vorpa_lean_uint64_mix_hash(a, b)
                );
            }
        }
    }
    for (a, b) in [(0u8, 0u8), (0, 1), (1, 0), (1, 1), (2, 1)] {
        unsafe {
            assert_eq!(i::lean_strict_and(a, b), lib::vorpa_lean_strict_and(a, b));
            assert_eq!(i::lean_strict_or(a, b), lib::vorpa_lean_strict_or(a, b));
        }
    }
}

#[test]
fn array_access_agrees_with_the_library() {
    unsafe {
        let mut array = lib::vorpa_lean_mk_empty_array_with_capacity(rt::lean_box(4));
        for n in 0..4 {
            array = lib::vorpa_lean_array_push(array, rt::nat::lean_usize_to_nat(10 + n));
        }
        assert_eq!(i::lean_array_size(array), lib::vorpa_lean_array_size(array));
        assert_eq!(
            i::lean_array_get_size(array),
            lib::vorpa_lean_array_get_size(array)
        );
        for index in 0..4 {
            let (x, y) = (
                i::lean_array_uget(array, index),
                lib::vorpa_lean_array_uget(array, index),
            );
            assert_eq!(x, y);
            let boxed = rt::lean_box(index);
            assert_eq!(i::lean_array_fget(array, boxed), x);
            assert_eq!(i::lean_array_get(rt::lean_box(0), array, boxed), x);
        }
        // A shared array is copied before it is changed; the original keeps its element.
        rt::lean_inc(array);
        let changed = i::lean_array_set(array, rt::lean_box(1), rt::lean_box(99));
        assert_ne!(changed, array);
        assert_eq!(
            i::lean_array_fget(changed, rt::lean_box(1)),
            rt::lean_box(99)
        );
        assert_eq!(i::lean_array_fget(array, rt::lean_box(1)), rt::lean_box(11));
        let same = i::lean_array_uset(changed, 0, rt::lean_box(7));
        assert_eq!(same, changed);
        assert_eq!(i::lean_array_uget(same, 0), rt::lean_box(7));
        rt::lean_dec(same);
        rt::lean_dec(array);
    }
}

#[test]
fn objects_allocated_inline_are_the_runtimes() {
    unsafe {
        let o = rt::lean_alloc_ctor(3, 2, 8);
        assert_eq!(rt::lean_obj_tag(o), 3);
        assert_eq!((*o).other, 2);
        rt::lean_ctor_set(o, 0, rt::lean_box(1));
        rt::lean_ctor_set(o, 1, rt::lean_mk_string_unchecked("é".as_bytes(), 1));
        rt::lean_ctor_set_uint64(o, 2 * core::mem::size_of::<usize>(), 5);
        rt::lean_inc(o);
        assert_eq!(rt::lean_get_rc(o), 2);
        rt::lean_dec(o);
        rt::lean_dec(o);
        let boxed = rt::lean_box_uint64(u64::MAX);
        assert_eq!(rt::lean_unbox_uint64(boxed), u64::MAX);
        rt::lean_dec(boxed);
        let float = rt::lean_box_float(0.5);
        assert_eq!(rt::lean_unbox_float(float), 0.5);
        rt::lean_dec(float);
    }
}
