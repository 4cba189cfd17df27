//! The cells of generated statics: initialization cells, which `__initialize` sets once and code
//! reads afterwards, and lazy constants, computed on first use. All are usable in `static`
//! initializers and may be read from any thread.

use core::cell::UnsafeCell;
use core::mem::MaybeUninit;
use core::sync::atomic::{AtomicPtr, AtomicU32, Ordering};
use std::ffi::CString;
use std::sync::Once;

use super::{ffi, Obj};

const SET: u32 = 2;

/// Ends the process as the runtime's internal panics do.
pub(crate) fn internal_panic(message: &str) -> ! {
    eprintln!("INTERNAL PANIC: {message}");
    if std::env::var_os("LEAN_ABORT_ON_PANIC").is_some() {
        std::process::abort();
    }
    std::process::exit(1)
}

#[cold]
fn uninitialized(name: &str) -> ! {
    let name = CString::new(name).unwrap_or_default();
    // SAFETY: a NUL-terminated text; the call does not return.
    unsafe { ffi::vorpa_panic_uninitialized(name.as_ptr()) }
}

/// The claim of an initializer on its cell: a second run ends the process.
fn claim(ready: &AtomicU32, name: &str) {
    if ready.load(Ordering::Acquire) == SET {
        internal_panic(&format!("initializer of '{name}' ran twice"));
    }
}

/// The scalar value of an `initialize` declaration, named for the message when it is read early.
pub struct InitCell<T: Copy> {
    value: UnsafeCell<MaybeUninit<T>>,
    ready: AtomicU32,
    name: &'static str,
}

// SAFETY: the value is written once, before `ready` is released, and only read after it is
// acquired.
unsafe impl<T: Copy + Send> Sync for InitCell<T> {}

impl<T: Copy> InitCell<T> {
    pub const fn new(name: &'static str) -> Self {
        Self {
            value: UnsafeCell::new(MaybeUninit::uninit()),
            ready: AtomicU32::new(0),
            name,
        }
    }

    /// The value; ends the process when the initializer has not run.
    #[inline]
    pub fn get(&self) -> T {
        if self.ready.load(Ordering::Acquire) != SET {
            uninitialized(self.name);
        }
        // SAFETY: `ready` says the value was written, and it is never written again.
        unsafe { (*self.value.get()).assume_init() }
    }

    /// Stores the value.
    ///
    /// # Safety
    /// Called once, by the program's initializer, before any thread reads the cell.
    pub unsafe fn set(&self, value: T) {
        claim(&self.ready, self.name);
        (*self.value.get()).write(value);
        self.ready.store(SET, Ordering::Release);
    }
}

/// The object value of an `initialize` declaration; the value is persistent once set.
pub struct InitObj {
    value: AtomicPtr<super::Object>,
    ready: AtomicU32,
    name: &'static str,
}

impl InitObj {
    pub const fn new(name: &'static str) -> Self {
        Self {
            value: AtomicPtr::new(core::ptr::null_mut()),
            ready: AtomicU32::new(0),
            name,
        }
    }

    /// The value, borrowed; ends the process when the initializer has not run.
    #[inline]
    pub fn get_obj(&self) -> Obj {
        if self.ready.load(Ordering::Acquire) != SET {
            uninitialized(self.name);
        }
        self.value.load(Ordering::Relaxed)
    }

    /// Stores the value, taking over the caller's reference, and makes it persistent.
    ///
    /// # Safety
    /// Called once, by the program's initializer, with a live value that no other thread uses.
    pub unsafe fn set_obj(&self, value: Obj) {
        claim(&self.ready, self.name);
        ffi::vorpa_mark_persistent(value);
        self.value.store(value, Ordering::Relaxed);
        self.ready.store(SET, Ordering::Release);
    }
}

/// A scalar constant, computed by its initializer on first use.
pub struct LazyScalar<T: Copy> {
    value: UnsafeCell<MaybeUninit<T>>,
    once: Once,
}

// SAFETY: the value is written inside the `Once`, which orders it before every read.
unsafe impl<T: Copy + Send> Sync for LazyScalar<T> {}

impl<T: Copy> LazyScalar<T> {
    #[allow(clippy::new_without_default)]
    pub const fn new() -> Self {
        Self {
            value: UnsafeCell::new(MaybeUninit::uninit()),
            once: Once::new(),
        }
    }

    /// The constant, computing it with `init` when no thread has; concurrent callers wait.
    ///
    /// # Safety
    /// `init` is the constant's compiled initializer.
    #[inline]
    pub unsafe fn get(&self, init: unsafe fn() -> T) -> T {
        if !self.once.is_completed() {
            self.once.call_once(|| {
                (*self.value.get()).write(init());
            });
        }
        (*self.value.get()).assume_init()
    }
}

/// An object constant, computed by its initializer on first use and persistent from then on.
pub struct LazyObj {
    value: AtomicPtr<super::Object>,
    once: Once,
}

impl LazyObj {
    #[allow(clippy::new_without_default)]
    pub const fn new() -> Self {
        Self {
            value: AtomicPtr::new(core::ptr::null_mut()),
            once: Once::new(),
        }
    }

    /// The constant, borrowed, computing it with `init` when no thread has; concurrent callers
    /// wait.
    ///
    /// # Safety
    /// `init` is the constant's compiled initializer.
    #[inline]
    pub unsafe fn get(&self, init: unsafe fn() -> Obj) -> Obj {
        let value = self.value.load(Ordering::Acquire);
        if !value.is_null() {
            return value;
        }
        self.once.call_once(|| {
            let value = init();
            ffi::vorpa_mark_persistent(value);
            self.value.store(value, Ordering::Release);
        });
        self.value.load(Ordering::Acquire)
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn miri_cells_hold_their_values() {
        static CELL: InitCell<u16> = InitCell::new("A.cell");
        unsafe { CELL.set(7) };
        assert_eq!(CELL.get(), 7);

        static CONSTANT: LazyScalar<f64> = LazyScalar::new();
        static mut RUNS: u32 = 0;
        unsafe fn init() -> f64 {
            RUNS += 1;
            2.5
        }
        let read = || unsafe { CONSTANT.get(init) };
        let threads: Vec<_> = (0..4).map(|_| std::thread::spawn(read)).collect();
        for thread in threads {
            assert_eq!(thread.join().unwrap(), 2.5);
        }
        assert_eq!(read(), 2.5);
        assert_eq!(unsafe { *core::ptr::addr_of!(RUNS) }, 1);
    }
}
