//! The conformance program's generated Rust in a binary, through a private module of which it
//! uses one function: the rest is dead code to the compiler.
#![deny(missing_docs)]

#[allow(dead_code, missing_docs, clippy::pedantic)]
mod lean {
    include!("../gen/conformance/conformance.rs");
}

mod host {
    pub use lint_host::host::{store_get, store_put};
}

fn main() {
    println!("addUInt32 40 2 = {}", lean::add_uint32(40, 2));
}
