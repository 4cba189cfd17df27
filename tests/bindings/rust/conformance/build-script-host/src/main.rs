//! A crate whose build script generates the conformance program's Rust: it calls a few exports
//! through the typed facade and prints what they return.

include!(env!("CONFORMANCE_RS"));

/// The host's implementations of the Lean externs that the build script maps.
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
        let mut store = STORE.lock().unwrap_or_else(|e| e.into_inner());
        store.get_or_insert_with(HashMap::new).insert(key, value);
        Ok(())
    }
}

fn main() {
    println!("addUInt32 40 2 = {}", add_uint32(40, 2));
    println!("greet = {}", greet("lean".to_owned()));
}
