//! The conformance program's generated Rust in mode LeanOracle, as a user's crate holds it, with
//! the host's side of the facility `conformance.store`. Only type-checked here: linking needs
//! Lean's runtime and the project's native code, which no machine that tests vorpa has.

include!("../gen/conformance/conformance.rs");

/// The host's implementations of the Lean externs that `vorpa.toml` maps with `rust-externs`.
pub mod host {
    use vorpa::{IoError, Nat};

    type Backend = crate::__oracle::Backend;

    pub fn store_get(key: String) -> Result<Option<Nat>, IoError<Backend>> {
        let _ = key;
        Ok(None)
    }

    pub fn store_put(key: String, value: Nat) -> Result<(), IoError<Backend>> {
        let _ = (key, value);
        Ok(())
    }
}
