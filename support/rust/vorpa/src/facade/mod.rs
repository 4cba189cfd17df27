//! The typed facade's side of the runtime: the traits through which generated facade types
//! convert, and the Rust forms of Lean's value types.

pub mod backend;
pub mod closure;
pub mod containers;
pub(crate) mod crossing;
pub mod io_error;
pub mod layout;
pub mod lean_type;
pub mod lean_value;
pub(crate) mod nesting;
pub mod numbers;
pub(crate) mod objects;
pub(crate) mod parts;
