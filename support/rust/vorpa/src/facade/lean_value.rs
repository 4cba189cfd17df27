//! Lean values that the host holds without looking inside.

use core::fmt;
use core::marker::PhantomData;

use super::backend::Backend;
use super::lean_type::LeanType;
use crate::__runtime::Obj;

/// A Lean value of the type that the marker `M` names (a marker of the generated crate's
/// `__opaque` module): a counted reference, passed back to Lean as it is.
pub struct LeanValue<M, B: Backend> {
    object: Obj,
    _marker: PhantomData<(fn() -> M, B)>,
}

impl<M, B: Backend> LeanValue<M, B> {
    /// The value of an owned object, which it takes over.
    ///
    /// # Safety
    /// `object` is a live object whose reference the caller owns.
    pub(crate) unsafe fn from_owned(object: Obj) -> Self {
        LeanValue { object, _marker: PhantomData }
    }

    /// The object, which stays the value's.
    pub(crate) fn object(&self) -> Obj {
        self.object
    }
}

impl<M, B: Backend> Clone for LeanValue<M, B> {
    fn clone(&self) -> Self {
        unsafe { B::inc(self.object) };
        LeanValue { object: self.object, _marker: PhantomData }
    }
}

impl<M, B: Backend> Drop for LeanValue<M, B> {
    fn drop(&mut self) {
        unsafe { B::dec(self.object) }
    }
}

impl<M, B: Backend> fmt::Debug for LeanValue<M, B> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "LeanValue<{}>({:p})", core::any::type_name::<M>(), self.object)
    }
}

unsafe impl<M, B: Backend> LeanType<B> for LeanValue<M, B> {
    fn into_lean(self) -> Obj {
        let object = self.object;
        core::mem::forget(self);
        object
    }
    unsafe fn from_lean(o: Obj) -> Self {
        B::inc(o);
        LeanValue { object: o, _marker: PhantomData }
    }
}
