//! What generated code calls, under the names and argument orders of Lean's runtime. Every
//! function that takes an `Obj` expects a live Lean value (a tagged scalar or an object of the
//! runtime) and follows Lean's ownership rules: an owned argument is consumed, a borrowed one
//! is only read.

mod abi;
mod apply;
mod cells;
pub mod exports;
mod fast_paths;
pub(crate) mod ffi;
pub mod intrinsics;
pub mod nat;
mod object;
mod startup;
pub mod task;

pub use abi::assert_abi;
pub use apply::*;
pub use cells::{InitCell, InitObj, LazyObj, LazyScalar};
pub use object::*;
pub use startup::{check_initializer, end_initialization, run_main, MainFn};

/// Ends the process with the runtime's internal panic and `message`.
pub fn lean_internal_panic(message: &str) -> ! {
    cells::internal_panic(message)
}
