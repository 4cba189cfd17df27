//! Lean function values: called from Rust, and made from Rust closures.

use core::fmt;
use std::any::Any;
use std::panic::{self, AssertUnwindSafe};

use super::backend::Backend;
use super::lean_type::LeanType;
use super::crossing::{take, to_object};
use super::lean_value::LeanValue;
use crate::__runtime::{self as rt, Obj};

/// A Lean function value of the Rust signature `F` (`fn(A, ...) -> R`), converted through the
/// backend `B`: a counted reference to a Lean closure.
pub struct LeanClosure<F, B: Backend>(LeanValue<F, B>);

impl<F, B: Backend> Clone for LeanClosure<F, B> {
    fn clone(&self) -> Self {
        LeanClosure(self.0.clone())
    }
}

impl<F, B: Backend> fmt::Debug for LeanClosure<F, B> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "LeanClosure<{}>({:p})", core::any::type_name::<F>(), self.0.object())
    }
}

unsafe impl<F, B: Backend> LeanType<B> for LeanClosure<F, B> {
    fn into_lean(self) -> Obj {
        self.0.into_lean()
    }
    unsafe fn from_lean(o: Obj) -> Self {
        LeanClosure(LeanValue::from_lean(o))
    }
}

unsafe extern "C" fn drop_boxed<T>(data: *mut ()) {
    drop(Box::from_raw(data as *mut T));
}

/// The Rust closure held by the external object `data`, which the call consumes.
///
/// A panic must not unwind into Lean's frames: it is caught here. Where the closure's Lean
/// result is `IO`, the panic becomes `IO.userError` of its message; a pure function cannot
/// fail, so the process ends, naming the panic.
unsafe fn with_function<B: Backend, T, R: LeanType<B>>(data: Obj, call: impl FnOnce(&T) -> R) -> Obj {
    let function = &*(B::external_data(data) as *const T);
    let result = panic::catch_unwind(AssertUnwindSafe(|| call(function)));
    B::dec(data);
    match result {
        Ok(value) => to_object::<B, R>(value),
        Err(payload) => {
            let message = panic_message(payload.as_ref());
            match R::from_host_failure(&message) {
                Some(failure) => to_object::<B, R>(failure),
                None => {
                    eprintln!(
                        "a Rust closure called from Lean panicked: {message}; its Lean type \
                         cannot fail, so the process ends"
                    );
                    std::process::abort()
                }
            }
        }
    }
}

/// The text a panic was raised with.
fn panic_message(payload: &(dyn Any + Send)) -> String {
    if let Some(text) = payload.downcast_ref::<&str>() {
        (*text).to_string()
    } else if let Some(text) = payload.downcast_ref::<String>() {
        text.clone()
    } else {
        "a panic without a message".to_string()
    }
}

macro_rules! arities {
    ($($trampoline:ident($($a:ident: $t:ident),+);)*) => {$(
        unsafe extern "C" fn $trampoline<B: Backend, $($t: LeanType<B>,)+ R: LeanType<B>>(
            data: Obj,
            $($a: Obj),+
        ) -> Obj {
            $(let $a = take::<B, $t>($a);)+
            with_function::<B, _, R>(data, |f: &Box<dyn Fn($($t),+) -> R>| f($($a),+))
        }

        impl<B: Backend, $($t: LeanType<B>,)+ R: LeanType<B>> LeanClosure<fn($($t),+) -> R, B> {
            /// Applies the function to the arguments.
            pub fn call(&self, $($a: $t),+) -> R {
                unsafe {
                    let object = self.0.object();
                    B::inc(object);
                    let args = [$(to_object::<B, $t>($a)),+];
                    take::<B, R>(B::apply(object, &args))
                }
            }

            /// A Lean function value that runs the Rust closure `f`.
            pub fn new(f: impl Fn($($t),+) -> R + 'static) -> Self {
                let boxed: Box<dyn Fn($($t),+) -> R> = Box::new(f);
                let arity = [$(stringify!($a)),+].len() as u32;
                unsafe {
                    let data = B::alloc_external(
                        Box::into_raw(Box::new(boxed)) as *mut (),
                        drop_boxed::<Box<dyn Fn($($t),+) -> R>>,
                    );
                    let closure = B::alloc_closure(
                        $trampoline::<B, $($t,)+ R> as *const (),
                        arity + 1,
                        1,
                    );
                    rt::lean_closure_set(closure, 0, data);
                    LeanClosure(LeanValue::from_owned(closure))
                }
            }
        }
    )*};
}

arities! {
    trampoline1(a1: A1);
    trampoline2(a1: A1, a2: A2);
    trampoline3(a1: A1, a2: A2, a3: A3);
    trampoline4(a1: A1, a2: A2, a3: A3, a4: A4);
    trampoline5(a1: A1, a2: A2, a3: A3, a4: A4, a5: A5);
    trampoline6(a1: A1, a2: A2, a3: A3, a4: A4, a5: A5, a6: A6);
}
