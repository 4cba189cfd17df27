//! Conversion of facade values to and from Lean objects, and its forms for Rust's own types.

use super::backend::Backend;
use super::nesting;
use super::objects;
use super::parts;
use crate::__runtime::{self as rt, Obj};

/// A Rust type with a Lean representation, converted through the backend `B`.
///
/// `into_lean` gives an owned object in the boxed form that Lean stores in object fields and
/// passes to polymorphic code; `from_lean` reads a borrowed object without taking it over. The
/// scalar forms serve compiled parameters and fields of scalar type; they default to going
/// through the boxed form.
///
/// # Safety
/// `into_lean` builds exactly the object Lean's compiler lays out for the type, and `from_lean`
/// accepts every object of that layout without unwinding: a deep value's boxes may be filled in
/// after its `from_lean` returned, once the outermost conversion of the thread is done.
pub unsafe trait LeanType<B: Backend>: Sized {
    /// The value as an owned Lean object.
    fn into_lean(self) -> Obj;

    /// The value of a Lean object, which stays the caller's.
    ///
    /// # Safety
    /// `o` is a live object of the type's Lean layout.
    unsafe fn from_lean(o: Obj) -> Self;

    /// Tells a value just converted from Lean, and the parts it holds in itself, that it lies
    /// where it stays until the outermost conversion of the thread ends: its unwritten boxes
    /// are written there ([`boxed_placed`](crate::__facade::boxed_placed)). Implemented by
    /// types that hold boxed fields of recursive types or such values, and by those that hold
    /// them in themselves (an `Option`, a pair); not through a `Vec` or a `Box`, whose values
    /// are told where they are made.
    ///
    /// # Safety
    /// The value is not moved before the outermost conversion of the thread ends.
    #[doc(hidden)]
    unsafe fn placed(&mut self) {}

    /// The value that says a host function failed with `message`, where the Lean type has one
    /// (an `IO` result: `IO.userError` of the message); `None` for a type that cannot fail.
    #[doc(hidden)]
    fn from_host_failure(message: &str) -> Option<Self> {
        let _ = message;
        None
    }

    #[doc(hidden)]
    fn into_small(self) -> usize {
        rt::lean_unbox(LeanType::<B>::into_lean(self))
    }
    #[doc(hidden)]
    unsafe fn from_small(v: usize) -> Self {
        <Self as LeanType<B>>::from_lean(rt::lean_box(v))
    }
    #[doc(hidden)]
    fn into_u32(self) -> u32 {
        rt::lean_unbox(LeanType::<B>::into_lean(self)) as u32
    }
    #[doc(hidden)]
    unsafe fn from_u32(v: u32) -> Self {
        <Self as LeanType<B>>::from_lean(rt::lean_box(v as usize))
    }
    #[doc(hidden)]
    fn into_u64(self) -> u64 {
        let o = LeanType::<B>::into_lean(self);
        unsafe { boxed_scalar::<B, _>(o, |o| rt::lean_unbox_uint64(o)) }
    }
    #[doc(hidden)]
    unsafe fn from_u64(v: u64) -> Self {
        from_boxed::<B, Self>(box_u64::<B>(v))
    }
    #[doc(hidden)]
    fn into_usize(self) -> usize {
        let o = LeanType::<B>::into_lean(self);
        unsafe { boxed_scalar::<B, _>(o, |o| rt::lean_unbox_usize(o)) }
    }
    #[doc(hidden)]
    unsafe fn from_usize(v: usize) -> Self {
        from_boxed::<B, Self>(box_usize::<B>(v))
    }
    #[doc(hidden)]
    fn into_f64(self) -> f64 {
        let o = LeanType::<B>::into_lean(self);
        unsafe { boxed_scalar::<B, _>(o, |o| rt::lean_unbox_float(o)) }
    }
    #[doc(hidden)]
    unsafe fn from_f64(v: f64) -> Self {
        from_boxed::<B, Self>(box_f64::<B>(v))
    }
    #[doc(hidden)]
    fn into_f32(self) -> f32 {
        let o = LeanType::<B>::into_lean(self);
        unsafe { boxed_scalar::<B, _>(o, |o| rt::lean_unbox_float32(o)) }
    }
    #[doc(hidden)]
    unsafe fn from_f32(v: f32) -> Self {
        from_boxed::<B, Self>(box_f32::<B>(v))
    }
}

unsafe fn boxed_scalar<B: Backend, T>(o: Obj, read: impl FnOnce(Obj) -> T) -> T {
    let value = read(o);
    B::dec(o);
    value
}

unsafe fn from_boxed<B: Backend, T: LeanType<B>>(o: Obj) -> T {
    let value = T::from_lean(o);
    B::dec(o);
    value
}

/// The boxes of scalars too wide for a small scalar: constructors of tag 0 holding the scalar
/// alone, allocated by the backend.
macro_rules! scalar_boxes {
    ($($name:ident($t:ty, $set:ident);)*) => {$(
        #[inline(always)]
        fn $name<B: Backend>(v: $t) -> Obj {
            unsafe {
                let o = B::alloc_ctor(0, 0, core::mem::size_of::<$t>());
                rt::$set(o, 0, v);
                o
            }
        }
    )*};
}

scalar_boxes! {
    box_u32_object(u32, lean_ctor_set_uint32);
    box_u64(u64, lean_ctor_set_uint64);
    box_usize(usize, lean_ctor_set_usize);
    box_f64(f64, lean_ctor_set_float);
    box_f32(f32, lean_ctor_set_float32);
}

/// A UInt32 is a small scalar where a word holds it with the tag bit.
#[inline(always)]
fn box_u32<B: Backend>(v: u32) -> Obj {
    if cfg!(target_pointer_width = "64") {
        rt::lean_box(v as usize)
    } else {
        box_u32_object::<B>(v)
    }
}

/// Types stored as a small scalar: boxed as the scalar itself.
macro_rules! small_scalar {
    ($($t:ty => $to:expr, $from:expr;)*) => {$(
        unsafe impl<B: Backend> LeanType<B> for $t {
            #[inline(always)]
            fn into_lean(self) -> Obj {
                rt::lean_box(<Self as LeanType<B>>::into_small(self))
            }
            #[inline(always)]
            unsafe fn from_lean(o: Obj) -> Self {
                <Self as LeanType<B>>::from_small(rt::lean_unbox(o))
            }
            #[inline(always)]
            fn into_small(self) -> usize {
                let to: fn($t) -> usize = $to;
                to(self)
            }
            #[inline(always)]
            unsafe fn from_small(v: usize) -> Self {
                let from: fn(usize) -> $t = $from;
                from(v)
            }
            #[inline(always)]
            fn into_u32(self) -> u32 {
                <Self as LeanType<B>>::into_small(self) as u32
            }
            #[inline(always)]
            unsafe fn from_u32(v: u32) -> Self {
                <Self as LeanType<B>>::from_small(v as usize)
            }
        }
    )*};
}

small_scalar! {
    bool => |b| b as usize, |v| v != 0;
    u8 => |x| x as usize, |v| v as u8;
    i8 => |x| x as u8 as usize, |v| v as u8 as i8;
    u16 => |x| x as usize, |v| v as u16;
    i16 => |x| x as u16 as usize, |v| v as u16 as i16;
    () => |_| 0, |_| ();
}

/// A Char is a UInt32 holding a Unicode scalar value; Lean's own chars are always valid.
unsafe impl<B: Backend> LeanType<B> for char {
    #[inline(always)]
    fn into_lean(self) -> Obj {
        rt::lean_box(self as usize)
    }
    #[inline(always)]
    unsafe fn from_lean(o: Obj) -> Self {
        <Self as LeanType<B>>::from_u32(rt::lean_unbox(o) as u32)
    }
    #[inline(always)]
    fn into_u32(self) -> u32 {
        self as u32
    }
    #[inline(always)]
    unsafe fn from_u32(v: u32) -> Self {
        char::from_u32(v).unwrap_or(char::REPLACEMENT_CHARACTER)
    }
}

macro_rules! word_scalar {
    ($($t:ty, $into:ident, $from:ident, $unsigned:ty, $box_:ident, $unbox:path;)*) => {$(
        unsafe impl<B: Backend> LeanType<B> for $t {
            #[inline(always)]
            fn into_lean(self) -> Obj {
                $box_::<B>(self as $unsigned)
            }
            #[inline(always)]
            unsafe fn from_lean(o: Obj) -> Self {
                $unbox(o) as $t
            }
            #[inline(always)]
            fn $into(self) -> $unsigned {
                self as $unsigned
            }
            #[inline(always)]
            unsafe fn $from(v: $unsigned) -> Self {
                v as $t
            }
        }
    )*};
}

word_scalar! {
    u32, into_u32, from_u32, u32, box_u32, rt::lean_unbox_uint32;
    i32, into_u32, from_u32, u32, box_u32, rt::lean_unbox_uint32;
    u64, into_u64, from_u64, u64, box_u64, rt::lean_unbox_uint64;
    i64, into_u64, from_u64, u64, box_u64, rt::lean_unbox_uint64;
    usize, into_usize, from_usize, usize, box_usize, rt::lean_unbox_usize;
    isize, into_usize, from_usize, usize, box_usize, rt::lean_unbox_usize;
}

unsafe impl<B: Backend> LeanType<B> for f64 {
    #[inline(always)]
    fn into_lean(self) -> Obj {
        box_f64::<B>(self)
    }
    #[inline(always)]
    unsafe fn from_lean(o: Obj) -> Self {
        rt::lean_unbox_float(o)
    }
    #[inline(always)]
    fn into_f64(self) -> f64 {
        self
    }
    #[inline(always)]
    unsafe fn from_f64(v: f64) -> Self {
        v
    }
}

unsafe impl<B: Backend> LeanType<B> for f32 {
    #[inline(always)]
    fn into_lean(self) -> Obj {
        box_f32::<B>(self)
    }
    #[inline(always)]
    unsafe fn from_lean(o: Obj) -> Self {
        rt::lean_unbox_float32(o)
    }
    #[inline(always)]
    fn into_f32(self) -> f32 {
        self
    }
    #[inline(always)]
    unsafe fn from_f32(v: f32) -> Self {
        v
    }
}

unsafe impl<B: Backend> LeanType<B> for String {
    fn into_lean(self) -> Obj {
        B::mk_string(&self)
    }
    unsafe fn from_lean(o: Obj) -> Self {
        String::from_utf8_lossy(objects::string_bytes(o)).into_owned()
    }
}

/// Writes `value` into the object field `i` of `o`, a constructor object under construction.
fn set_field<B: Backend, T: LeanType<B>>(o: Obj, i: u32, value: T) {
    unsafe { rt::lean_ctor_set(o, i, value.into_lean()) }
}

unsafe impl<B: Backend, T: LeanType<B>> LeanType<B> for Option<T> {
    fn into_lean(self) -> Obj {
        parts::option_into_lean::<B, T>(self, set_field::<B, T>)
    }
    unsafe fn from_lean(o: Obj) -> Self {
        parts::option_from_lean(o, |o| T::from_lean(o))
    }
    unsafe fn placed(&mut self) {
        if let Some(value) = self {
            value.placed();
        }
    }
}

unsafe impl<B: Backend, E: LeanType<B>, T: LeanType<B>> LeanType<B> for Result<T, E> {
    fn into_lean(self) -> Obj {
        parts::except_into_lean::<B, T, E>(self, set_field::<B, E>, set_field::<B, T>)
    }
    unsafe fn from_lean(o: Obj) -> Self {
        parts::except_from_lean(o, |o| E::from_lean(o), |o| T::from_lean(o))
    }
    fn from_host_failure(message: &str) -> Option<Self> {
        E::from_host_failure(message).map(Err)
    }
    unsafe fn placed(&mut self) {
        match self {
            Ok(value) => value.placed(),
            Err(error) => error.placed(),
        }
    }
}

unsafe impl<B: Backend, A: LeanType<B>, C: LeanType<B>> LeanType<B> for (A, C) {
    fn into_lean(self) -> Obj {
        parts::pair_into_lean::<B, A, C>(self, set_field::<B, A>, set_field::<B, C>)
    }
    unsafe fn from_lean(o: Obj) -> Self {
        parts::pair_from_lean(o, |o| A::from_lean(o), |o| C::from_lean(o))
    }
    unsafe fn placed(&mut self) {
        self.0.placed();
        self.1.placed();
    }
}

/// An `Array`.
unsafe impl<B: Backend, T: LeanType<B>> LeanType<B> for Vec<T> {
    fn into_lean(self) -> Obj {
        let items: Vec<Obj> = self.into_iter().map(T::into_lean).collect();
        unsafe { objects::array_of::<B>(&items) }
    }
    unsafe fn from_lean(o: Obj) -> Self {
        let elements = objects::array_items(o);
        let mut items: Vec<T> = elements.iter().map(|&item| T::from_lean(item)).collect();
        nesting::all_placed::<B, T>(&mut items);
        items
    }
}
