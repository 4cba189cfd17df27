//! The backend through which facade values become Lean objects.

use super::objects;
use crate::__runtime::{self as rt, ffi, intrinsics, Obj};
use crate::{Int, LeanType, Nat};

/// The runtime whose objects a facade converts to and from: it allocates objects, counts
/// references, makes strings, numbers and IO errors, and applies closures. Generated facades
/// name their backend in every conversion: [`RustBackend`] over this crate's runtime, or, in
/// mode LeanOracle, the generated crate's backend over Lean's own C runtime.
///
/// # Safety
/// An implementation allocates objects of Lean's layout and counts them as Lean's runtime does.
pub unsafe trait Backend: 'static {
    /// A constructor object with `num_objs` object fields and `scalar_sz` bytes of scalars,
    /// for the caller to fill.
    ///
    /// # Safety
    /// The caller fills every object field before the object is read or freed.
    unsafe fn alloc_ctor(tag: u32, num_objs: u32, scalar_sz: usize) -> Obj;
    /// # Safety
    /// `o` is a live value.
    unsafe fn inc(o: Obj);
    /// # Safety
    /// `o` is a live value whose reference the caller owns.
    unsafe fn dec(o: Obj);
    /// Marks `o` and what it reaches as shared between threads.
    ///
    /// # Safety
    /// `o` is a live value.
    unsafe fn mark_mt(o: Obj);
    /// A new string object holding `s`.
    fn mk_string(s: &str) -> Obj;
    /// A new natural number object.
    fn nat_from_big(v: &crate::__bignum::Natural) -> Obj;
    /// The value of a natural number object, which stays the caller's.
    ///
    /// # Safety
    /// `o` is a live natural number.
    unsafe fn nat_to_big(o: Obj) -> crate::__bignum::Natural;
    /// A new integer object.
    fn int_from_big(v: &crate::__bignum::Integer) -> Obj;
    /// The value of an integer object, which stays the caller's.
    ///
    /// # Safety
    /// `o` is a live integer.
    unsafe fn int_to_big(o: Obj) -> crate::__bignum::Integer;
    /// An array of `size` elements, for the caller to fill, with room for `capacity`.
    ///
    /// # Safety
    /// The caller fills every element before the array is read or freed.
    unsafe fn alloc_array(size: usize, capacity: usize) -> Obj;
    /// A scalar array of `size` elements of `elem_size` bytes, with room for `capacity`.
    ///
    /// # Safety
    /// The caller fills every element before the array is read.
    unsafe fn alloc_sarray(elem_size: u32, size: usize, capacity: usize) -> Obj;
    /// A closure of `fun` with `arity` parameters, `num_fixed` of them to be fixed by the caller.
    ///
    /// # Safety
    /// `fun` is a function of Lean's closure calling convention with `arity` object parameters.
    unsafe fn alloc_closure(fun: *const (), arity: u32, num_fixed: u32) -> Obj;
    /// Applies the closure `f` to `args`, all owned.
    ///
    /// # Safety
    /// `f` and every argument are live values whose references move into the call.
    unsafe fn apply(f: Obj, args: &[Obj]) -> Obj;
    /// An external object that holds `data` and calls `finalize` with it when it is freed.
    ///
    /// # Safety
    /// `finalize` may be called with `data` on any thread, once.
    unsafe fn alloc_external(data: *mut (), finalize: unsafe extern "C" fn(*mut ())) -> Obj;
    /// The data of an external object made by `alloc_external`.
    ///
    /// # Safety
    /// `o` is a live external object of this backend.
    unsafe fn external_data(o: Obj) -> *mut ();
    /// The text of an IO error, which stays the caller's.
    ///
    /// # Safety
    /// `err` is a live `IO.Error`.
    unsafe fn io_error_to_string(err: Obj) -> String;
    /// `IO.userError` of the string `msg`, which it consumes.
    ///
    /// # Safety
    /// `msg` is a live string whose reference moves into the call.
    unsafe fn mk_io_user_error(msg: Obj) -> Obj;
}

/// The backend of programs compiled to Rust over this crate's runtime (mode PureRust).
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash, Default)]
pub enum RustBackend {
    #[default]
    Vorpa,
}

unsafe impl Backend for RustBackend {
    #[inline(always)]
    unsafe fn alloc_ctor(tag: u32, num_objs: u32, scalar_sz: usize) -> Obj {
        rt::lean_alloc_ctor(tag, num_objs, scalar_sz)
    }
    #[inline(always)]
    unsafe fn inc(o: Obj) {
        rt::lean_inc(o)
    }
    #[inline(always)]
    unsafe fn dec(o: Obj) {
        rt::lean_dec(o)
    }
    unsafe fn mark_mt(o: Obj) {
        ffi::vorpa_mark_mt(o)
    }
    fn mk_string(s: &str) -> Obj {
        <String as LeanType<RustBackend>>::into_lean(s.to_owned())
    }
    fn nat_from_big(v: &Nat) -> Obj {
        <Nat as LeanType<RustBackend>>::into_lean(v.clone())
    }
    unsafe fn nat_to_big(o: Obj) -> Nat {
        <Nat as LeanType<RustBackend>>::from_lean(o)
    }
    fn int_from_big(v: &Int) -> Obj {
        <Int as LeanType<RustBackend>>::into_lean(v.clone())
    }
    unsafe fn int_to_big(o: Obj) -> Int {
        <Int as LeanType<RustBackend>>::from_lean(o)
    }
    unsafe fn alloc_array(size: usize, capacity: usize) -> Obj {
        let a = intrinsics::lean_mk_empty_array_with_capacity(rt::lean_box(capacity));
        objects::set_array_size(a, size);
        a
    }
    unsafe fn alloc_sarray(elem_size: u32, size: usize, capacity: usize) -> Obj {
        let a = match elem_size {
            1 => intrinsics::lean_mk_empty_byte_array(rt::lean_box(capacity)),
            8 => intrinsics::lean_mk_empty_float_array(rt::lean_box(capacity)),
            _ => rt::lean_internal_panic("scalar arrays hold elements of 1 or 8 bytes"),
        };
        objects::set_array_size(a, size);
        a
    }
    unsafe fn alloc_closure(fun: *const (), arity: u32, num_fixed: u32) -> Obj {
        rt::lean_alloc_closure(fun, arity, num_fixed)
    }
    unsafe fn apply(f: Obj, args: &[Obj]) -> Obj {
        rt::lean_apply_m(f, args)
    }
    unsafe fn alloc_external(data: *mut (), finalize: unsafe extern "C" fn(*mut ())) -> Obj {
        // SAFETY: a pointer to data and a pointer to unit data are passed alike in C.
        let finalize: unsafe extern "C" fn(*mut core::ffi::c_void) = core::mem::transmute(finalize);
        ffi::vorpa_alloc_foreign(data.cast(), finalize)
    }
    unsafe fn external_data(o: Obj) -> *mut () {
        ffi::vorpa_foreign_data(o).cast()
    }
    unsafe fn io_error_to_string(err: Obj) -> String {
        let text = ffi::vorpa_io_error_text(err);
        let out = String::from_utf8_lossy(objects::string_bytes(text)).into_owned();
        rt::lean_dec(text);
        out
    }
    unsafe fn mk_io_user_error(msg: Obj) -> Obj {
        ffi::vorpa_io_user_error(msg)
    }
}
