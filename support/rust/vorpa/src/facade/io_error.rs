//! Lean's `IO.Error` as the facade shows it.

use core::fmt;
use core::marker::PhantomData;

use super::backend::Backend;
use super::lean_type::LeanType;
use crate::__runtime::Obj;

/// An error of Lean's `IO`: its text as Lean's `IO.Error.toString` renders it. An error made on
/// the Rust side reaches Lean as `IO.userError` of its text.
pub struct IoError<B: Backend> {
    message: String,
    _backend: PhantomData<fn() -> B>,
}

impl<B: Backend> IoError<B> {
    pub fn new(message: impl Into<String>) -> Self {
        IoError { message: message.into(), _backend: PhantomData }
    }

    pub fn message(&self) -> &str {
        &self.message
    }
}

impl<B: Backend> Clone for IoError<B> {
    fn clone(&self) -> Self {
        IoError::new(self.message.clone())
    }
}

impl<B: Backend> fmt::Debug for IoError<B> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.debug_tuple("IoError").field(&self.message).finish()
    }
}

impl<B: Backend> fmt::Display for IoError<B> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str(&self.message)
    }
}

impl<B: Backend> std::error::Error for IoError<B> {}

unsafe impl<B: Backend> LeanType<B> for IoError<B> {
    fn into_lean(self) -> Obj {
        unsafe { B::mk_io_user_error(B::mk_string(&self.message)) }
    }
    unsafe fn from_lean(o: Obj) -> Self {
        IoError::new(B::io_error_to_string(o))
    }
    fn from_host_failure(message: &str) -> Option<Self> {
        Some(IoError::new(message))
    }
}
