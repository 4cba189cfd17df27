//! The runtime library's C interface beyond the primitives (see `vorpa.h`).

use super::Obj;

extern "C" {
    pub fn vorpa_abi_v2() -> u32;
    pub fn vorpa_inc_ref_n_cold(o: Obj, n: usize);
    pub fn vorpa_dec_ref_cold(o: Obj);
    pub fn vorpa_free_object(o: Obj);
    pub fn vorpa_alloc_ctor(tag: u32, num_objs: u32, scalar_sz: usize) -> Obj;
    pub fn vorpa_alloc_object(size: usize) -> Obj;
    pub fn vorpa_alloc_closure(fun: *const (), arity: u32, num_fixed: u32) -> Obj;
    pub fn vorpa_apply_m(f: Obj, n: usize, args: *const Obj) -> Obj;
    pub fn vorpa_box_uint32(v: u32) -> Obj;
    pub fn vorpa_box_uint64(v: u64) -> Obj;
    pub fn vorpa_box_usize(v: usize) -> Obj;
    pub fn vorpa_box_float(v: f64) -> Obj;
    pub fn vorpa_box_float32(v: f32) -> Obj;
    pub fn vorpa_mk_string_unchecked(bytes: *const u8, size: usize, len: usize) -> Obj;
    pub fn vorpa_usize_to_nat(n: usize) -> Obj;
    pub fn vorpa_cstr_to_nat(digits: *const core::ffi::c_char) -> Obj;
    pub fn vorpa_mark_persistent(o: Obj);
    pub fn vorpa_mark_mt(o: Obj);
    pub fn vorpa_panic_unreachable() -> !;
    pub fn vorpa_panic_uninitialized(name: *const core::ffi::c_char) -> !;
    pub fn vorpa_register_export(symbol: *const core::ffi::c_char, f: *const ());
    pub fn vorpa_check_initializer(decl: *const core::ffi::c_char, r: Obj) -> Obj;
    pub fn vorpa_end_initialization();
    pub fn vorpa_run_main(
        initialize: extern "C" fn(),
        main: *const (),
        takes_args: bool,
        returns_exit_code: bool,
        argc: usize,
        argv: *const *const core::ffi::c_char,
    ) -> i32;

    pub fn vorpa_nat_big_add(a: Obj, b: Obj) -> Obj;
    pub fn vorpa_nat_big_sub(a: Obj, b: Obj) -> Obj;
    pub fn vorpa_nat_big_mul(a: Obj, b: Obj) -> Obj;
    pub fn vorpa_nat_big_div(a: Obj, b: Obj) -> Obj;
    pub fn vorpa_nat_big_mod(a: Obj, b: Obj) -> Obj;
    pub fn vorpa_nat_big_eq(a: Obj, b: Obj) -> u8;
    pub fn vorpa_nat_big_le(a: Obj, b: Obj) -> u8;
    pub fn vorpa_nat_big_lt(a: Obj, b: Obj) -> u8;
    pub fn vorpa_big_low_bits(a: Obj) -> u64;

    pub fn vorpa_array_unshare(a: Obj) -> Obj;
    pub fn vorpa_array_get_panic(def: Obj) -> Obj;
    pub fn vorpa_array_set_panic(a: Obj, v: Obj) -> Obj;

    pub fn vorpa_alloc_foreign(
        data: *mut core::ffi::c_void,
        finalize: unsafe extern "C" fn(*mut core::ffi::c_void),
    ) -> Obj;
    pub fn vorpa_foreign_data(o: Obj) -> *mut core::ffi::c_void;
    pub fn vorpa_io_error_text(error: Obj) -> Obj;
    pub fn vorpa_io_user_error(message: Obj) -> Obj;
}
