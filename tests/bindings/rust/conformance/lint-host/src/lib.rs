//! The conformance program's generated Rust published by a library that denies what hosts
//! commonly deny: every public item documented, and (on the command line) clippy's pedantic
//! lints with every warning an error.
#![deny(missing_docs)]

/// The conformance program.
#[allow(dead_code, missing_docs, clippy::pedantic)]
pub mod lean {
    include!("../gen/conformance/conformance.rs");
}

/// The host's implementations of the Lean externs that `vorpa.toml` maps with `rust-externs`.
pub mod host {
    use vorpa::{IoError, Nat, RustBackend};

    /// The stored value of `key`: none is stored.
    ///
    /// # Errors
    /// Never.
    #[allow(clippy::needless_pass_by_value)]
    pub fn store_get(key: String) -> Result<Option<Nat>, IoError<RustBackend>> {
        let _ = key;
        Ok(None)
    }

    /// Stores nothing.
    ///
    /// # Errors
    /// Never.
    #[allow(clippy::needless_pass_by_value)]
    pub fn store_put(key: String, value: Nat) -> Result<(), IoError<RustBackend>> {
        let _ = (key, value);
        Ok(())
    }
}
