//! The conformance program's generated Rust, as a user's crate holds it, with the host's side:
//! the operations of the facility `conformance.store` that Lean code calls.

include!("../gen/conformance/conformance.rs");

/// The host's implementations of the Lean externs that `vorpa.toml` maps with `rust-externs`.
pub mod host {
    use std::collections::HashMap;
    use std::sync::Mutex;

    use vorpa::{IoError, Nat, RustBackend};

    static STORE: Mutex<Option<HashMap<String, Nat>>> = Mutex::new(None);

    pub fn store_get(key: String) -> Result<Option<Nat>, IoError<RustBackend>> {
        let store = STORE.lock().unwrap_or_else(|e| e.into_inner());
        Ok(store.as_ref().and_then(|map| map.get(&key).cloned()))
    }

    pub fn store_put(key: String, value: Nat) -> Result<(), IoError<RustBackend>> {
        if key.is_empty() {
            return Err(IoError::new("the store refuses an empty key"));
        }
        let mut store = STORE.lock().unwrap_or_else(|e| e.into_inner());
        store.get_or_insert_with(HashMap::new).insert(key, value);
        Ok(())
    }
}

/// The compiled Lean function behind `add_uint32`, called without its facade: a baseline of
/// the facade benchmark (benches/facade_add.rs).
#[doc(hidden)]
pub mod bench_support {
    pub fn compiled_add_uint32(a: u32, b: u32) -> u32 {
        // SAFETY: the function takes and returns scalars and needs no initialized program.
        unsafe { crate::__vrp::l_Conformance_daddUInt32(a, b) }
    }
}

/// A handle of another Lean type does not compile: a `Counter` where `force` takes a `Thunk Nat`
/// (the rows of the table that other bindings refuse at run time).
///
/// ```compile_fail
/// let counter = conformance_host::counter_new(vorpa::Nat::from(3u32));
/// let _ = conformance_host::force(counter);
/// ```
///
/// Nor does another instance of the same type: a `Thunk String` where `force` takes a
/// `Thunk Nat`, and the other way round.
///
/// ```compile_fail
/// let text = conformance_host::delay_text(String::from("later"));
/// let _ = conformance_host::force(text);
/// ```
///
/// ```compile_fail
/// let thunk = conformance_host::delay(vorpa::Nat::from(3u32));
/// let _ = conformance_host::force_text(thunk);
/// ```
///
/// A handle keeps its type through a polymorphic function: what `rebox` gives back for a
/// `Thunk String` is one.
///
/// ```compile_fail
/// let text = conformance_host::delay_text(String::from("text"));
/// let other = conformance_host::delay_text(String::from("other"));
/// let zero = vorpa::Nat::from(0u32);
/// let boxed = conformance_host::rebox(text, conformance_host::Box { value: other, count: zero });
/// let _ = conformance_host::force(boxed.value);
/// ```
///
/// The same calls with handles of the expected types compile, so the examples above fail for
/// the handles' types alone:
///
/// ```no_run
/// let thunk = conformance_host::delay(vorpa::Nat::from(3u32));
/// let _ = conformance_host::force(thunk);
/// let text = conformance_host::delay_text(String::from("later"));
/// let _ = conformance_host::force_text(text);
/// let text = conformance_host::delay_text(String::from("text"));
/// let other = conformance_host::delay_text(String::from("other"));
/// let zero = vorpa::Nat::from(0u32);
/// let boxed = conformance_host::rebox(text, conformance_host::Box { value: other, count: zero });
/// let _ = conformance_host::force_text(boxed.value);
/// ```
pub mod wrong_handle_type {}
