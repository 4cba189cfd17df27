//! The Lean definitions that the runtime itself calls (for example `lean_io_error_to_string`).

use std::ffi::CString;

/// Registers the compiled definition `f` that the runtime calls as `symbol`; the runtime knows a
/// fixed set of such symbols and ends the process for any other.
///
/// # Safety
/// `f` is a compiled function with the signature the runtime calls `symbol` with.
pub unsafe fn register(symbol: &str, f: *const ()) {
    let symbol = CString::new(symbol).unwrap_or_default();
    super::ffi::vorpa_register_export(symbol.as_ptr(), f)
}
