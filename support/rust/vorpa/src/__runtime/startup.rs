//! Program start-up: module initializers' results, the end of initialization, and `main`.

use std::ffi::{c_char, CString};

use super::{ffi, Obj};

/// The value of a successful IO initializer result `r` (consumed); a failure ends the process
/// after reporting it, naming the declaration.
///
/// # Safety
/// `r` is the owned result of an IO action.
pub unsafe fn check_initializer(declaration: &str, r: Obj) -> Obj {
    let name = CString::new(declaration).unwrap_or_default();
    ffi::vorpa_check_initializer(name.as_ptr(), r)
}

/// Ends module initialization and starts the task manager; idempotent.
///
/// # Safety
/// Called by the program's initializer after its last module initializer.
pub unsafe fn end_initialization() {
    // Only a runtime library of this crate's ABI defines the function, so that a program links
    // with no other.
    if ffi::vorpa_abi_v2() != super::abi::ABI_VERSION {
        super::cells::internal_panic("the vorpa runtime library has another ABI than its crate");
    }
    ffi::vorpa_end_initialization()
}

/// The compiled `main` of a program: without parameters, or taking the argument list.
pub enum MainFn {
    NoArgs(unsafe extern "C" fn() -> Obj),
    WithArgs(unsafe extern "C" fn(Obj) -> Obj),
}

extern "C" fn initialized() {}

/// Runs a Lean program: calls `initialize`, then `main` (with `args` as a `List String` when it
/// takes them) on the runtime's main thread, and returns the exit code: `main`'s UInt32 result
/// when `returns_exit_code`, else 0, and 1 after an uncaught IO error.
pub fn run_main(initialize: fn(), main: MainFn, returns_exit_code: bool, args: Vec<String>) -> i32 {
    initialize();
    // A NUL cannot reach Lean through a C string: such an argument is cut there.
    let args: Vec<CString> = args
        .into_iter()
        .map(|arg| {
            let end = arg.find('\0').unwrap_or(arg.len());
            CString::new(&arg[..end]).unwrap_or_default()
        })
        .collect();
    let argv: Vec<*const c_char> = args.iter().map(|arg| arg.as_ptr()).collect();
    let (function, takes_args) = match main {
        MainFn::NoArgs(f) => (f as *const (), false),
        MainFn::WithArgs(f) => (f as *const (), true),
    };
    // SAFETY: `initialize` ran; `function` is the compiled main of the kind `takes_args` says,
    // and `argv` holds `argv.len()` NUL-terminated texts that outlive the call.
    unsafe {
        ffi::vorpa_run_main(
            initialized,
            function,
            takes_args,
            returns_exit_code,
            argv.len(),
            argv.as_ptr(),
        )
    }
}
