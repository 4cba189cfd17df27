//! What generated facade functions and facade types call: allocation, the scalar conversions of
//! compiled parameters and fields, the taking over of results, IO results and async programs.

use crate::__runtime::{self as rt, Obj};
use crate::{Backend, IoError, LeanType};

pub use crate::facade::crossing::{from_object, take, to_object};
pub use crate::facade::nesting::{
    array_into_lean, boxed_placed, drop_nested, except_into_lean, get_array, get_boxed, get_list,
    list_into_lean, option_into_lean, pair_into_lean, set_nested, Nesting,
};
pub use crate::facade::parts::{except_from_lean, option_from_lean, pair_from_lean};

/// A constructor object for a facade type's `into_lean`.
///
/// # Safety
/// The caller fills every object field before the object is read or freed.
#[inline(always)]
pub unsafe fn alloc_ctor<B: Backend>(tag: u32, num_objs: u32, scalar_sz: usize) -> Obj {
    B::alloc_ctor(tag, num_objs, scalar_sz)
}

macro_rules! scalar_conversions {
    ($($to:ident, $from:ident, $into:ident, $from_method:ident, $t:ty;)*) => {$(
        #[inline(always)]
        pub fn $to<B: Backend, T: LeanType<B>>(value: T) -> $t {
            value.$into()
        }
        /// # Safety
        /// `v` is a value of `T`'s Lean type in its compiled scalar form.
        #[inline(always)]
        pub unsafe fn $from<B: Backend, T: LeanType<B>>(v: $t) -> T {
            T::$from_method(v)
        }
    )*};
}

scalar_conversions! {
    to_small, from_small, into_small, from_small, usize;
    to_u32, from_u32, into_u32, from_u32, u32;
    to_u64, from_u64, into_u64, from_u64, u64;
    to_usize, from_usize, into_usize, from_usize, usize;
    to_f64, from_f64, into_f64, from_f64, f64;
    to_f32, from_f32, into_f32, from_f32, f32;
}

/// # Safety
/// `o` is a live value whose reference the caller owns.
#[inline(always)]
pub unsafe fn dec<B: Backend>(o: Obj) {
    B::dec(o)
}

/// The outcome of an owned IO result: the value, or the IO error.
///
/// # Safety
/// `r` is a live, owned IO result whose value has `T`'s Lean layout.
pub unsafe fn take_io<B: Backend, T: LeanType<B>>(r: Obj) -> Result<T, IoError<B>> {
    take_eio::<B, T, IoError<B>>(r)
}

/// The outcome of an owned EIO result: the value, or the error of the error type `E`.
///
/// # Safety
/// `r` is a live, owned EIO result of values of `T` and errors of `E`.
pub unsafe fn take_eio<B: Backend, T: LeanType<B>, E: LeanType<B>>(r: Obj) -> Result<T, E> {
    let field = rt::lean_ctor_get(r, 0);
    let outcome = if rt::lean_obj_tag(r) == 0 {
        Ok(from_object::<B, T>(field))
    } else {
        Err(from_object::<B, E>(field))
    };
    B::dec(r);
    outcome
}

fn io_result<B: Backend>(tag: u32, field: Obj) -> Obj {
    unsafe {
        let r = B::alloc_ctor(tag, 2, 0);
        rt::lean_ctor_set(r, 0, field);
        rt::lean_ctor_set(r, 1, rt::lean_box(0));
        r
    }
}

/// The IO result of an outcome of the host's, for compiled code.
pub fn make_io<B: Backend, T: LeanType<B>>(outcome: Result<T, IoError<B>>) -> Obj {
    make_eio::<B, T, IoError<B>>(outcome)
}

/// The EIO result of an outcome of the host's, for compiled code.
pub fn make_eio<B: Backend, T: LeanType<B>, E: LeanType<B>>(outcome: Result<T, E>) -> Obj {
    match outcome {
        Ok(value) => io_result::<B>(0, to_object::<B, T>(value)),
        Err(error) => io_result::<B>(1, to_object::<B, E>(error)),
    }
}

/// A running async program: done with its value (tag 0), or waiting for the host to perform
/// an operation (tag 1: the operation and the continuation that takes the answer).
pub struct AsyncProgram<B: Backend> {
    program: Obj,
    _backend: core::marker::PhantomData<fn() -> B>,
}

impl<B: Backend> AsyncProgram<B> {
    /// # Safety
    /// `program` is a live, owned async program.
    pub unsafe fn new(program: Obj) -> Self {
        AsyncProgram { program, _backend: core::marker::PhantomData }
    }

    pub fn is_done(&self) -> bool {
        unsafe { rt::lean_obj_tag(self.program) == 0 }
    }

    /// The program's value.
    ///
    /// # Safety
    /// The program is done, and its value has `T`'s Lean layout.
    pub unsafe fn value<T: LeanType<B>>(&self) -> T {
        from_object::<B, T>(rt::lean_ctor_get(self.program, 0))
    }

    /// The operation the program waits for.
    ///
    /// # Safety
    /// The program is not done, and `O` is its operation type.
    pub unsafe fn operation<O: LeanType<B>>(&self) -> O {
        from_object::<B, O>(rt::lean_ctor_get(self.program, 0))
    }

    /// Continues the waiting program with the answer to its operation.
    ///
    /// # Safety
    /// The program is not done, and `A` is the answer type of its operation.
    pub unsafe fn resume<A: LeanType<B>>(&mut self, answer: A) {
        let continuation = rt::lean_ctor_get(self.program, 1);
        B::inc(continuation);
        let next = B::apply(continuation, &[to_object::<B, A>(answer)]);
        B::dec(self.program);
        self.program = next;
    }
}

impl<B: Backend> Drop for AsyncProgram<B> {
    fn drop(&mut self) {
        unsafe { B::dec(self.program) }
    }
}
