//! Values of recursive types at any depth: their conversions and drops recurse on the native
//! stack for a bounded number of levels, then leave the rest as jobs in a list on the heap,
//! which the outermost level of the thread runs before it returns. A chain a million levels
//! deep thus crosses and drops on a 2 MiB thread stack.

use core::cell::{Cell, RefCell};

use super::backend::Backend;
use super::lean_type::LeanType;
use crate::__runtime::{self as rt, Obj};

/// Levels handled by plain recursion before the work moves to the heap: a few kilobytes of
/// stack each in a debug build, so well inside a 2 MiB thread stack.
const STACK_LEVELS: usize = 64;

/// How deep `from_lean` follows a recursive type through a `Vec` or `List` field, which it
/// cannot leave for later: beyond it the conversion refuses instead of overflowing the stack.
pub const LIST_NESTING_LIMIT: usize = 2_000;

type Job = Box<dyn FnOnce()>;

thread_local! {
    static DEPTH: Cell<usize> = const { Cell::new(0) };
    static PENDING: RefCell<Vec<Job>> = const { RefCell::new(Vec::new()) };
}

/// One level of a conversion or drop of a recursive type, held for the level's duration; the
/// outermost level runs the jobs that deeper levels left, when it ends.
pub struct Nesting {
    outer: usize,
}

impl Nesting {
    /// Enters a level of the type `type_name`.
    pub fn enter(type_name: &str) -> Nesting {
        let outer = DEPTH.get();
        if outer >= LIST_NESTING_LIMIT {
            // Only a Vec or List field recurses this far, in from_lean; a slot left for later
            // may be pending, so unwinding past it is no option.
            eprintln!(
                "vorpa: a value of {type_name} nested more than {LIST_NESTING_LIMIT} levels deep \
                 through a Vec or List field cannot be converted to Rust"
            );
            std::process::abort();
        }
        DEPTH.set(outer + 1);
        Nesting { outer }
    }
}

impl Drop for Nesting {
    fn drop(&mut self) {
        if self.outer == 0 {
            Drain.run();
        } else {
            DEPTH.set(self.outer);
        }
    }
}

/// The outermost level's run of the jobs left for it: a job that panics leaves the others to
/// run while the panic goes on, so that no box stays unwritten and the next conversion of the
/// thread starts from an empty list.
struct Drain;

impl Drain {
    fn run(self) {
        Drain::run_jobs();
    }

    fn run_jobs() {
        while let Some(job) = PENDING.with(|pending| pending.borrow_mut().pop()) {
            DEPTH.set(1);
            job();
        }
    }
}

impl Drop for Drain {
    fn drop(&mut self) {
        if std::thread::panicking() {
            Drain::run_jobs();
        }
        DEPTH.set(0);
    }
}

/// Runs `job` now while the stack has room, else leaves it to the outermost level.
fn now_or_later<'a>(job: impl FnOnce() + 'a) {
    if DEPTH.get() < STACK_LEVELS {
        job();
        return;
    }
    let job: Box<dyn FnOnce() + 'a> = Box::new(job);
    // SAFETY: the outermost level runs or drops every job before it returns, and whatever a
    // job borrows was borrowed before that level began.
    let job: Job = unsafe { core::mem::transmute::<Box<dyn FnOnce() + 'a>, Job>(job) };
    PENDING.with(|pending| pending.borrow_mut().push(job));
}

/// Sets the object field `i` of `o` to `value` in `into_lean`, now or, deep down, later.
///
/// # Safety
/// `o` is a constructor object under construction inside the current conversion, which reads
/// nothing of it before the conversion ends.
pub unsafe fn set_nested<B: Backend, T: LeanType<B>>(o: Obj, i: u32, value: T) {
    now_or_later(move || unsafe { rt::lean_ctor_set(o, i, value.into_lean()) });
}

/// The value of `o` in a boxed field, in `from_lean`: converted now or, deep down, written into
/// its box later, before the outermost level returns.
///
/// # Safety
/// `o` is a live object of `T`'s Lean layout that outlives the current conversion, and every
/// `from_lean` of the conversion returns (none unwinds): until then the box may be unwritten.
pub unsafe fn get_boxed<B: Backend, T: LeanType<B>>(o: Obj) -> Box<T> {
    if DEPTH.get() < STACK_LEVELS {
        return Box::new(T::from_lean(o));
    }
    let slot = Box::into_raw(Box::<T>::new_uninit());
    now_or_later(move || unsafe {
        (*slot).write(T::from_lean(o));
    });
    Box::from_raw(slot.cast::<T>())
}

/// Drops `value`, a part taken out of a value of a recursive type by its `Drop`, now or, deep
/// down, later.
pub fn drop_nested<T>(value: T) {
    now_or_later(move || drop(value));
}
