//! Lean's object layout and its hot paths, inline as `vorpa.h` has them: reference counts,
//! boxing, constructor fields and closures. Objects start with an 8-byte header; scalars are
//! tagged words with the low bit set.

use core::sync::atomic::{AtomicI32, Ordering};

use super::ffi;

/// The header of every runtime object. `rc` above 0: owned by one thread, the number of
/// references; below 0: shared between threads, the negated number; 0: persistent.
#[repr(C)]
pub struct Object {
    pub rc: i32,
    pub cs_sz: u16,
    pub other: u8,
    pub tag: u8,
}

/// A Lean value: an object pointer, or a scalar when the low bit is set. A plain copyable
/// value; generated code counts its references explicitly.
pub type Obj = *mut Object;

#[repr(C)]
struct ClosureObject {
    header: Object,
    fun: *const (),
    arity: u16,
    num_fixed: u16,
}

const MAX_CTOR_TAG: u32 = 243;
const RC_STICKY: i32 = i32::MIN + 0x1000_0000;
const RC_INC_MAX: usize = 0x10000;

#[inline(always)]
unsafe fn rc(o: Obj) -> &'static AtomicI32 {
    AtomicI32::from_ptr(core::ptr::addr_of_mut!((*o).rc))
}

/// Whether the value is a tagged scalar rather than an object.
#[inline(always)]
pub fn lean_is_scalar(o: Obj) -> bool {
    o.addr() & 1 == 1
}

/// The scalar `n` as a value.
#[inline(always)]
pub fn lean_box(n: usize) -> Obj {
    core::ptr::without_provenance_mut((n << 1) | 1)
}

/// The scalar that a boxed value holds.
#[inline(always)]
pub fn lean_unbox(o: Obj) -> usize {
    o.addr() >> 1
}

/// # Safety
/// `o` is a live object (not a scalar).
#[inline(always)]
pub unsafe fn lean_ptr_tag(o: Obj) -> u8 {
    (*o).tag
}

/// A scalar's value or an object's tag: what a `case` on a constructor switches on.
///
/// # Safety
/// `o` is a live value.
#[inline(always)]
pub unsafe fn lean_obj_tag(o: Obj) -> u32 {
    if lean_is_scalar(o) {
        lean_unbox(o) as u32
    } else {
        u32::from(lean_ptr_tag(o))
    }
}

/// # Safety
/// `o` is a live object.
#[inline(always)]
pub unsafe fn lean_get_rc(o: Obj) -> i32 {
    rc(o).load(Ordering::Relaxed)
}

/// Whether the caller holds the only reference to the object.
///
/// # Safety
/// `o` is a live object.
#[inline(always)]
pub unsafe fn lean_is_exclusive(o: Obj) -> bool {
    lean_get_rc(o) == 1
}

/// Adds `n` references to an object.
///
/// # Safety
/// `o` is a live object.
#[inline(always)]
pub unsafe fn lean_inc_ref_n(o: Obj, n: usize) {
    if n > RC_INC_MAX {
        ffi::vorpa_inc_ref_n_cold(o, n);
        return;
    }
    let count = lean_get_rc(o);
    if count > 0 {
        // Wraps into the sticky range on overflow, as Lean's runtime does.
        rc(o).store(
            (count as u32).wrapping_add(n as u32) as i32,
            Ordering::Relaxed,
        );
    } else if (count as u32) > (RC_STICKY as u32) {
        // Shared counts grow downward.
        rc(o).fetch_sub(n as i32, Ordering::Relaxed);
    }
}

/// # Safety
/// `o` is a live object.
#[inline(always)]
pub unsafe fn lean_inc_ref(o: Obj) {
    lean_inc_ref_n(o, 1);
}

/// # Safety
/// `o` is a live value.
#[inline(always)]
pub unsafe fn lean_inc(o: Obj) {
    if !lean_is_scalar(o) {
        lean_inc_ref(o);
    }
}

/// # Safety
/// `o` is a live value.
#[inline(always)]
pub unsafe fn lean_inc_n(o: Obj, n: usize) {
    if !lean_is_scalar(o) {
        lean_inc_ref_n(o, n);
    }
}

/// Drops a reference to an object, freeing it with the last one.
///
/// # Safety
/// `o` is a live object whose reference the caller owns.
#[inline(always)]
pub unsafe fn lean_dec_ref(o: Obj) {
    let count = lean_get_rc(o);
    if count > 1 {
        rc(o).store(count - 1, Ordering::Relaxed);
    } else if count != 0 {
        ffi::vorpa_dec_ref_cold(o);
    }
}

/// # Safety
/// `o` is a live value whose reference the caller owns.
#[inline(always)]
pub unsafe fn lean_dec(o: Obj) {
    if !lean_is_scalar(o) {
        lean_dec_ref(o);
    }
}

/// Frees an object without looking at its fields.
///
/// # Safety
/// `o` is a live value that nothing else references.
#[inline(always)]
pub unsafe fn lean_del_object(o: Obj) {
    if !lean_is_scalar(o) {
        ffi::vorpa_free_object(o);
    }
}

#[inline(always)]
unsafe fn ctor_fields(o: Obj) -> *mut Obj {
    o.cast::<u8>()
        .add(core::mem::size_of::<Object>())
        .cast::<Obj>()
}

/// Object field `i` of a constructor.
///
/// # Safety
/// `o` is a live constructor object with more than `i` object fields.
#[inline(always)]
pub unsafe fn lean_ctor_get(o: Obj, i: u32) -> Obj {
    *ctor_fields(o).add(i as usize)
}

/// # Safety
/// `o` is a live constructor object with more than `i` object fields.
#[inline(always)]
pub unsafe fn lean_ctor_set(o: Obj, i: u32, v: Obj) {
    *ctor_fields(o).add(i as usize) = v;
}

/// # Safety
/// `o` is a live constructor object.
#[inline(always)]
pub unsafe fn lean_ctor_set_tag(o: Obj, tag: u8) {
    (*o).tag = tag;
}

/// Drops object field `i` and leaves the boxed 0 in its place.
///
/// # Safety
/// `o` is a live constructor object with more than `i` object fields.
#[inline(always)]
pub unsafe fn lean_ctor_release(o: Obj, i: u32) {
    let slot = ctor_fields(o).add(i as usize);
    lean_dec(*slot);
    *slot = lean_box(0);
}

/// The `i`th slot after the object fields, counted from the first object field.
///
/// # Safety
/// `o` is a live constructor object with such a word-sized slot.
#[inline(always)]
pub unsafe fn lean_ctor_get_usize(o: Obj, i: u32) -> usize {
    ctor_fields(o)
        .add(i as usize)
        .cast::<usize>()
        .read_unaligned()
}

/// # Safety
/// `o` is a live constructor object with such a word-sized slot.
#[inline(always)]
pub unsafe fn lean_ctor_set_usize(o: Obj, i: u32, v: usize) {
    ctor_fields(o)
        .add(i as usize)
        .cast::<usize>()
        .write_unaligned(v);
}

macro_rules! scalar_fields {
    ($($get:ident, $set:ident: $t:ty;)*) => {$(
        /// A scalar field at a byte offset from the first object field.
        ///
        /// # Safety
        /// `o` is a live constructor object whose scalar area holds the field.
        #[inline(always)]
        pub unsafe fn $get(o: Obj, offset: usize) -> $t {
            ctor_fields(o).cast::<u8>().add(offset).cast::<$t>().read_unaligned()
        }

        /// # Safety
        /// `o` is a live constructor object whose scalar area holds the field.
        #[inline(always)]
        pub unsafe fn $set(o: Obj, offset: usize, v: $t) {
            ctor_fields(o).cast::<u8>().add(offset).cast::<$t>().write_unaligned(v)
        }
    )*};
}

scalar_fields! {
    lean_ctor_get_uint8, lean_ctor_set_uint8: u8;
    lean_ctor_get_uint16, lean_ctor_set_uint16: u16;
    lean_ctor_get_uint32, lean_ctor_set_uint32: u32;
    lean_ctor_get_uint64, lean_ctor_set_uint64: u64;
    lean_ctor_get_float, lean_ctor_set_float: f64;
    lean_ctor_get_float32, lean_ctor_set_float32: f32;
}

/// A constructor object with `num_objs` object fields and `scalar_sz` bytes of word-sized and
/// other scalar fields, for the caller to fill. Generated code passes constants, so the checks
/// and the header fold away and only the allocation is a call.
///
/// # Safety
/// The caller fills every object field before the object is read or freed.
#[inline(always)]
pub unsafe fn lean_alloc_ctor(tag: u32, num_objs: u32, scalar_sz: usize) -> Obj {
    if tag <= MAX_CTOR_TAG && num_objs <= u32::from(u8::MAX) && scalar_sz <= usize::from(u16::MAX) {
        let size = core::mem::size_of::<Object>()
            + num_objs as usize * core::mem::size_of::<Obj>()
            + scalar_sz;
        let o = ffi::vorpa_alloc_object(size);
        o.write(Object {
            rc: 1,
            cs_sz: 0,
            other: num_objs as u8,
            tag: tag as u8,
        });
        return o;
    }
    ffi::vorpa_alloc_ctor(tag, num_objs, scalar_sz)
}

/// A closure over `fun`, which takes `arity` objects (or one array of them above 16), with
/// `num_fixed` arguments for the caller to set.
///
/// # Safety
/// `fun` is a compiled function of that arity; the caller sets every fixed argument.
#[inline(always)]
pub unsafe fn lean_alloc_closure(fun: *const (), arity: u32, num_fixed: u32) -> Obj {
    ffi::vorpa_alloc_closure(fun, arity, num_fixed)
}

/// # Safety
/// `o` is a live closure with more than `i` fixed arguments.
#[inline(always)]
pub unsafe fn lean_closure_set(o: Obj, i: u32, v: Obj) {
    let fixed = o
        .cast::<u8>()
        .add(core::mem::size_of::<ClosureObject>())
        .cast::<Obj>();
    *fixed.add(i as usize) = v;
}

/// # Safety
/// None: a UInt32 is a scalar on 64-bit targets, else the runtime allocates the box.
#[inline(always)]
pub unsafe fn lean_box_uint32(v: u32) -> Obj {
    if cfg!(target_pointer_width = "64") {
        lean_box(v as usize)
    } else {
        ffi::vorpa_box_uint32(v)
    }
}

/// # Safety
/// None: the runtime allocates the box.
#[inline(always)]
pub unsafe fn lean_box_uint64(v: u64) -> Obj {
    ffi::vorpa_box_uint64(v)
}

/// # Safety
/// None: the runtime allocates the box.
#[inline(always)]
pub unsafe fn lean_box_usize(v: usize) -> Obj {
    ffi::vorpa_box_usize(v)
}

/// # Safety
/// None: the runtime allocates the box.
#[inline(always)]
pub unsafe fn lean_box_float(v: f64) -> Obj {
    ffi::vorpa_box_float(v)
}

/// # Safety
/// None: the runtime allocates the box.
#[inline(always)]
pub unsafe fn lean_box_float32(v: f32) -> Obj {
    ffi::vorpa_box_float32(v)
}

/// # Safety
/// `o` is a boxed UInt32.
#[inline(always)]
pub unsafe fn lean_unbox_uint32(o: Obj) -> u32 {
    if cfg!(target_pointer_width = "64") {
        lean_unbox(o) as u32
    } else {
        lean_ctor_get_uint32(o, 0)
    }
}

/// # Safety
/// `o` is a boxed UInt64.
#[inline(always)]
pub unsafe fn lean_unbox_uint64(o: Obj) -> u64 {
    lean_ctor_get_uint64(o, 0)
}

/// # Safety
/// `o` is a boxed USize.
#[inline(always)]
pub unsafe fn lean_unbox_usize(o: Obj) -> usize {
    lean_ctor_get_usize(o, 0)
}

/// # Safety
/// `o` is a boxed Float.
#[inline(always)]
pub unsafe fn lean_unbox_float(o: Obj) -> f64 {
    lean_ctor_get_float(o, 0)
}

/// # Safety
/// `o` is a boxed Float32.
#[inline(always)]
pub unsafe fn lean_unbox_float32(o: Obj) -> f32 {
    lean_ctor_get_float32(o, 0)
}

/// A string of `bytes` (valid UTF-8) holding `len` characters.
///
/// # Safety
/// `bytes` is valid UTF-8 of `len` Unicode scalar values.
#[inline]
pub unsafe fn lean_mk_string_unchecked(bytes: &[u8], len: usize) -> Obj {
    ffi::vorpa_mk_string_unchecked(bytes.as_ptr(), bytes.len(), len)
}

/// The text of a string object, borrowed.
///
/// # Safety
/// `s` is a live string object that outlives the text.
pub unsafe fn lean_string_str<'a>(s: Obj) -> &'a str {
    core::str::from_utf8(crate::facade::objects::string_bytes(s)).unwrap_or_else(|_| {
        crate::__runtime::lean_internal_panic("a string object holds invalid UTF-8")
    })
}

/// Ends the process: compiled code reached a point Lean's compiler proved unreachable.
///
/// # Safety
/// None; it never returns.
#[inline]
pub unsafe fn lean_internal_panic_unreachable() -> ! {
    ffi::vorpa_panic_unreachable()
}

/// Marks a value and everything it reaches persistent: never counted, never freed.
///
/// # Safety
/// `o` is a live value that no other thread uses yet.
#[inline]
pub unsafe fn lean_mark_persistent(o: Obj) {
    ffi::vorpa_mark_persistent(o)
}

/// The inline paths over memory of the test's own, so that Miri can check them without the
/// runtime library (their names hold "miri").
#[cfg(test)]
mod tests {
    use super::*;

    /// A zeroed constructor block of `fields` words after the header, with one reference.
    fn block(fields: usize, tag: u8) -> Vec<u64> {
        let mut words = vec![0u64; 1 + fields];
        let o = words.as_mut_ptr() as Obj;
        unsafe {
            o.write(Object {
                rc: 1,
                cs_sz: 0,
                other: fields as u8,
                tag,
            })
        };
        words
    }

    #[test]
    fn miri_boxing_round_trips_and_tags() {
        for n in [0usize, 1, 7, usize::MAX >> 1] {
            assert!(lean_is_scalar(lean_box(n)));
            assert_eq!(lean_unbox(lean_box(n)), n);
            assert_eq!(unsafe { lean_obj_tag(lean_box(n)) }, n as u32);
        }
        let mut words = block(1, 5);
        let o = words.as_mut_ptr() as Obj;
        assert!(!lean_is_scalar(o));
        unsafe {
            assert_eq!(lean_obj_tag(o), 5);
            lean_ctor_set_tag(o, 9);
            assert_eq!(lean_ptr_tag(o), 9);
            assert_eq!(lean_unbox_uint32(lean_box_uint32(u32::MAX)), u32::MAX);
        }
    }

    #[test]
    fn miri_fields_are_read_where_written() {
        let mut words = block(6, 0);
        let o = words.as_mut_ptr() as Obj;
        unsafe {
            lean_ctor_set(o, 0, lean_box(3));
            lean_ctor_set_usize(o, 1, usize::MAX);
            let base = 2 * core::mem::size_of::<usize>();
            lean_ctor_set_uint8(o, base, 0xab);
            lean_ctor_set_uint16(o, base + 1, 0xbeef);
            lean_ctor_set_uint32(o, base + 3, 0xdead_beef);
            lean_ctor_set_uint64(o, base + 7, u64::MAX - 1);
            lean_ctor_set_float32(o, base + 15, 1.5);
            lean_ctor_set_float(o, base + 19, -2.25);
            assert_eq!(lean_unbox(lean_ctor_get(o, 0)), 3);
            assert_eq!(lean_ctor_get_usize(o, 1), usize::MAX);
            assert_eq!(lean_ctor_get_uint8(o, base), 0xab);
            assert_eq!(lean_ctor_get_uint16(o, base + 1), 0xbeef);
            assert_eq!(lean_ctor_get_uint32(o, base + 3), 0xdead_beef);
            assert_eq!(lean_ctor_get_uint64(o, base + 7), u64::MAX - 1);
            assert_eq!(lean_ctor_get_float32(o, base + 15), 1.5);
            assert_eq!(lean_ctor_get_float(o, base + 19), -2.25);
            lean_ctor_release(o, 0);
            assert_eq!(lean_ctor_get(o, 0), lean_box(0));
        }
    }

    #[test]
    fn miri_counts_owned_shared_and_persistent_objects() {
        let mut words = block(0, 0);
        let o = words.as_mut_ptr() as Obj;
        unsafe {
            assert!(lean_is_exclusive(o));
            lean_inc(o);
            lean_inc_n(o, 3);
            assert_eq!(lean_get_rc(o), 5);
            lean_dec(o);
            assert_eq!(lean_get_rc(o), 4);
            // Shared objects count downward; persistent ones (0) and scalars are not counted.
            (*o).rc = -2;
            lean_inc_ref(o);
            assert_eq!(lean_get_rc(o), -3);
            (*o).rc = 0;
            lean_inc(o);
            lean_dec(o);
            assert_eq!(lean_get_rc(o), 0);
            lean_inc(lean_box(1));
            lean_dec(lean_box(1));
            // Counts at the sticky limit stay.
            (*o).rc = RC_STICKY;
            lean_inc(o);
            assert_eq!(lean_get_rc(o), RC_STICKY);
        }
    }

    #[test]
    fn miri_closure_arguments_follow_the_header() {
        let mut words = vec![0u64; 5];
        let o = words.as_mut_ptr() as Obj;
        unsafe {
            lean_closure_set(o, 1, lean_box(42));
        }
        assert_eq!(words[4], lean_box(42) as u64);
    }
}
