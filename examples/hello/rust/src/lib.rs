//! The Rust of Hello.lean, as `vorpa generate` writes it: `add` is the typed function
//! `_root_::add` (a Lean name outside the facade's namespace `Hello` lives in `_root_`).

include!("../../gen/rust/hello/hello.rs");
