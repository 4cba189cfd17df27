//! The names program's generated Rust, as a user's crate holds it, with the host's side: the
//! operations of the facility `names.program` that Lean code calls.

include!("../gen/names/names.rs");

/// The host's implementations of the Lean externs that `vorpa.toml` maps with `rust-externs`.
pub mod host {
    use std::sync::Mutex;

    use vorpa::{IoError, Nat, RustBackend};

    static STORED: Mutex<Option<Nat>> = Mutex::new(None);

    pub fn put(_key: String, value: Nat) -> Result<(), IoError<RustBackend>> {
        *STORED.lock().unwrap_or_else(|e| e.into_inner()) = Some(value);
        Ok(())
    }

    pub fn get_it(_key: String) -> Result<Nat, IoError<RustBackend>> {
        let stored = STORED.lock().unwrap_or_else(|e| e.into_inner());
        Ok(stored.clone().unwrap_or_else(|| Nat::from(0u64)))
    }
}
