//! Values of recursive types at any depth: their conversions and drops recurse on the native
//! stack for a bounded number of levels, then leave the rest as jobs in a list on the heap,
//! which the outermost level runs before it returns. A chain a million levels deep thus crosses
//! and drops on a 2 MiB thread stack. A conversion at a call boundary is outermost even where
//! it starts inside another conversion or drop of the thread (see [`whole`]).

use core::cell::{Cell, RefCell};
use std::collections::HashMap;

use super::backend::Backend;
use super::containers::List;
use super::lean_type::LeanType;
use super::objects;
use super::parts;
use crate::__runtime::{self as rt, Obj};

/// Levels handled by plain recursion before the work moves to the heap: about a kilobyte of
/// stack each in a debug build, so well inside a 2 MiB thread stack.
const STACK_LEVELS: usize = 64;

type Job = Box<dyn FnOnce()>;

thread_local! {
    static DEPTH: Cell<usize> = const { Cell::new(0) };
    static PENDING: RefCell<Vec<Job>> = const { RefCell::new(Vec::new()) };
    /// The boxes handed out unwritten, by the address of their contents: where each job writes,
    /// once the box reached the place it keeps (see [`boxed_placed`]).
    static UNWRITTEN: RefCell<HashMap<usize, Option<*mut ()>>> = RefCell::new(HashMap::new());
    /// How many of them have not reached that place yet.
    static UNPLACED: Cell<usize> = const { Cell::new(0) };
}

/// One level of a conversion or drop of a recursive type, held for the level's duration; the
/// outermost level runs the jobs that deeper levels left, when it ends.
pub struct Nesting {
    outer: usize,
}

impl Nesting {
    /// Enters a level.
    pub fn enter() -> Nesting {
        let outer = DEPTH.get();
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
        // At the thread's exit the list may be gone already, and nothing can wait in it.
        while let Some(job) =
            PENDING.try_with(|pending| pending.borrow_mut().pop()).ok().flatten()
        {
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

/// Runs `convert`, the conversion of a whole value at a call boundary, as an operation of its
/// own: it runs the jobs it leaves before it returns, also where it starts inside another
/// conversion or drop of the thread (a user's `Drop` or `from_lean` that calls Lean), whose
/// level count and jobs wait aside meanwhile. Lean reads what it is given, and the host what
/// it is answered, only once it is whole.
#[inline]
pub fn whole<R>(convert: impl FnOnce() -> R) -> R {
    if DEPTH.get() == 0 {
        return convert();
    }
    let _aside = OuterWork::set_aside();
    convert()
}

/// The level count and jobs of the operation a boundary conversion started inside, put back
/// when the conversion ends, by return or by panic.
struct OuterWork {
    depth: usize,
    pending: Vec<Job>,
}

impl OuterWork {
    fn set_aside() -> OuterWork {
        let pending = PENDING.try_with(|pending| pending.take()).unwrap_or_default();
        OuterWork { depth: DEPTH.replace(0), pending }
    }
}

impl Drop for OuterWork {
    fn drop(&mut self) {
        let pending = core::mem::take(&mut self.pending);
        // The conversion's outermost levels ran its own jobs: the list it leaves is empty.
        let _ = PENDING.try_with(|list| *list.borrow_mut() = pending);
        DEPTH.set(self.depth);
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
    let mut job = Some(job);
    // At the thread's exit the list may be gone: the job runs now then.
    let _ = PENDING.try_with(|pending| pending.borrow_mut().extend(job.take()));
    if let Some(job) = job {
        job();
    }
}

/// Sets the object field `i` of `o` to `value` in `into_lean`, now or, deep down, later.
///
/// # Safety
/// `o` is a constructor object under construction inside the current conversion, which reads
/// nothing of it before the conversion ends.
pub unsafe fn set_nested<B: Backend, T: LeanType<B>>(o: Obj, i: u32, value: T) {
    now_or_later(move || unsafe { rt::lean_ctor_set(o, i, value.into_lean()) });
}

/// The `Array` object of `items`, in `into_lean` of a structure that is its array: the elements
/// converted now or, deep down, later.
pub fn array_into_lean<B: Backend, T: LeanType<B>>(items: Vec<T>) -> Obj {
    if DEPTH.get() < STACK_LEVELS {
        return items.into_lean();
    }
    let placeholders = vec![rt::lean_box(0); items.len()];
    let a = unsafe { objects::array_of::<B>(&placeholders) };
    let slots = unsafe { objects::array_slots(a) };
    now_or_later(move || {
        for (i, item) in items.into_iter().enumerate() {
            unsafe { *slots.add(i) = item.into_lean() };
        }
    });
    a
}

/// The `List` object of `list`, in `into_lean` of a structure that is its list, as
/// [`array_into_lean`] makes an array.
pub fn list_into_lean<B: Backend, T: LeanType<B>>(list: List<T>) -> Obj {
    if DEPTH.get() < STACK_LEVELS {
        return list.into_lean();
    }
    let mut cells = Vec::with_capacity(list.0.len());
    let mut tail = rt::lean_box(0);
    for _ in 0..list.0.len() {
        tail = objects::ctor::<B>(1, &[rt::lean_box(0), tail]);
        cells.push(tail);
    }
    let head = tail;
    now_or_later(move || {
        for (&cell, item) in cells.iter().rev().zip(list.0) {
            unsafe { rt::lean_ctor_set(cell, 0, item.into_lean()) };
        }
    });
    head
}

/// The object of an `Option` in `into_lean` of a structure that is the option: its value
/// converted now or, deep down, later.
pub fn option_into_lean<B: Backend, T: LeanType<B>>(value: Option<T>) -> Obj {
    parts::option_into_lean::<B, T>(value, set_part::<B, T>)
}

/// The object of an `Except`, as [`option_into_lean`] makes an option's.
pub fn except_into_lean<B: Backend, T: LeanType<B>, E: LeanType<B>>(value: Result<T, E>) -> Obj {
    parts::except_into_lean::<B, T, E>(value, set_part::<B, E>, set_part::<B, T>)
}

/// The object of a pair, as [`option_into_lean`] makes an option's.
pub fn pair_into_lean<B: Backend, A: LeanType<B>, C: LeanType<B>>(value: (A, C)) -> Obj {
    parts::pair_into_lean::<B, A, C>(value, set_part::<B, A>, set_part::<B, C>)
}

fn set_part<B: Backend, T: LeanType<B>>(o: Obj, i: u32, value: T) {
    // SAFETY: `o` is the part's object, just made and read by nothing before it is whole.
    unsafe { set_nested::<B, T>(o, i, value) }
}

/// The value of `o` in a boxed field, in `from_lean`: converted now or, deep down, written into
/// its box later, before the outermost level returns.
///
/// A box is moved with the value that holds it until that value reaches the heap, and each move
/// makes the box the one owner of its contents again: the later write goes through the box as
/// it lies there. Each place a converted value reaches in the heap tells the value so
/// ([`LeanType::placed`]), which passes it on to its boxes ([`boxed_placed`]).
///
/// # Safety
/// `o` is a live object of `T`'s Lean layout that outlives the current conversion, and every
/// `from_lean` of the conversion returns (none unwinds): until then the box may be unwritten.
pub unsafe fn get_boxed<B: Backend, T: LeanType<B>>(o: Obj) -> Box<T> {
    if DEPTH.get() < STACK_LEVELS {
        let mut boxed = Box::new(T::from_lean(o));
        placed::<B, T>(&mut boxed);
        return boxed;
    }
    let slot = Box::into_raw(Box::<T>::new_uninit()).cast::<T>();
    let key = slot as usize;
    // At the thread's exit the registry may be gone: the job then runs now, before the box moves.
    if UNWRITTEN.try_with(|unwritten| unwritten.borrow_mut().insert(key, None)).is_ok() {
        UNPLACED.set(UNPLACED.get() + 1);
    }
    now_or_later(move || unsafe {
        let target = take_target(key).map_or(slot, |target| target.cast::<T>());
        target.write(T::from_lean(o));
        placed::<B, T>(&mut *target);
    });
    Box::from_raw(slot)
}

/// Where the job of the unwritten box `key` writes, when the box reached its place; forgets the
/// box. A box that no value told about (a `LeanType` written by hand that holds generated values
/// in itself and does not pass `placed` on) is written through the pointer it was made from.
fn take_target(key: usize) -> Option<*mut ()> {
    let entry = UNWRITTEN.try_with(|unwritten| unwritten.borrow_mut().remove(&key)).ok().flatten();
    if entry == Some(None) {
        UNPLACED.set(UNPLACED.get() - 1);
    }
    entry.flatten()
}

/// Tells `value`, a value just converted, that it lies where it stays for the rest of the
/// conversion; a no-op while no box waits unplaced.
///
/// # Safety
/// `value` is not moved before the conversion's outermost level ends.
#[inline]
unsafe fn placed<B: Backend, T: LeanType<B>>(value: &mut T) {
    if UNPLACED.get() != 0 {
        value.placed();
    }
}

/// Tells each of `values`, just converted into a `Vec`'s buffer, as [`placed`] tells one.
///
/// # Safety
/// As for [`placed`], for each value.
#[inline]
pub(crate) unsafe fn all_placed<B: Backend, T: LeanType<B>>(values: &mut [T]) {
    if UNPLACED.get() != 0 {
        values.iter_mut().for_each(|value| value.placed());
    }
}

/// The box `boxed`, a field of a value that reached its place, lies where it stays: an
/// unwritten box is then written through it.
///
/// # Safety
/// `boxed` is not moved before the conversion's outermost level ends.
pub unsafe fn boxed_placed<T>(boxed: &mut Box<T>) {
    if UNPLACED.get() == 0 {
        return;
    }
    let target: *mut T = core::ptr::addr_of_mut!(**boxed);
    let newly_placed = UNWRITTEN.try_with(|unwritten| {
        match unwritten.borrow_mut().get_mut(&(target as usize)) {
            Some(entry @ None) => {
                *entry = Some(target.cast());
                true
            }
            _ => false,
        }
    });
    if newly_placed == Ok(true) {
        UNPLACED.set(UNPLACED.get() - 1);
    }
}

/// The elements of an `Array` field, in `from_lean`: converted now or, deep down, written into
/// the Vec's buffer later, before the outermost level returns.
///
/// # Safety
/// As for [`get_boxed`], with `o` a live array object.
pub unsafe fn get_array<B: Backend, T: LeanType<B>>(o: Obj) -> Vec<T> {
    items_now_or_later::<B, T>(objects::array_items(o))
}

/// The elements of a `List` field, in `from_lean`, as [`get_array`] gives an array's.
///
/// # Safety
/// As for [`get_boxed`], with `o` a live list.
pub unsafe fn get_list<B: Backend, T: LeanType<B>>(o: Obj) -> List<T> {
    let mut items = Vec::new();
    let mut cell = o;
    while !rt::lean_is_scalar(cell) {
        items.push(rt::lean_ctor_get(cell, 0));
        cell = rt::lean_ctor_get(cell, 1);
    }
    List(items_now_or_later::<B, T>(&items))
}

unsafe fn items_now_or_later<B: Backend, T: LeanType<B>>(items: &[Obj]) -> Vec<T> {
    if DEPTH.get() < STACK_LEVELS {
        let mut values: Vec<T> = items.iter().map(|&item| T::from_lean(item)).collect();
        all_placed::<B, T>(&mut values);
        return values;
    }
    let items = items.to_vec();
    let mut values = Vec::<T>::with_capacity(items.len());
    let slots = values.as_mut_ptr();
    let count = items.len();
    now_or_later(move || {
        for (i, &item) in items.iter().enumerate() {
            unsafe {
                slots.add(i).write(T::from_lean(item));
                placed::<B, T>(&mut *slots.add(i));
            }
        }
    });
    values.set_len(count);
    values
}

/// Drops `value`, a part taken out of a value of a recursive type by its `Drop`, now or, deep
/// down, later.
pub fn drop_nested<T>(value: T) {
    now_or_later(move || drop(value));
}
