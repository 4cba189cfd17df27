//! The deep-values program's generated Rust, as a user's crate holds it.

include!("../gen/deep/deep.rs");
