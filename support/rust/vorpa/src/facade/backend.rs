//! The backend through which facade values become Lean objects.

use crate::__runtime::{self as rt, Obj};

/// The runtime whose objects a facade converts to and from: it allocates constructor objects
/// and counts references. Generated facades name their backend in every conversion.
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
}
