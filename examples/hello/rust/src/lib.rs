//! The Rust of Hello.lean, as `vorpa generate` writes it, in a module of its own, which keeps
//! the generated names (a Lean type may be named `Box`) from shadowing the prelude's in the
//! crate's own items: `add` is the typed function `lean::_root_::add` (a Lean name outside the
//! facade's namespace `Hello` lives in `_root_`).

pub mod lean {
    include!("../../gen/rust/hello/hello.rs");
}
