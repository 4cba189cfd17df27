//! The facade's conversions allocate, count and apply only through the backend they are given:
//! a backend that counts its calls and passes them on to this crate's runtime sees every one.

use std::cell::RefCell;
use std::collections::BTreeMap;

use vorpa::__bignum::{Integer, Natural};
use vorpa::__runtime::Obj;
use vorpa::{Backend, ByteArray, FloatArray, Int, IoError, LeanClosure, LeanType, Nat, RustBackend};

thread_local! {
    static CALLS: RefCell<BTreeMap<&'static str, usize>> = const { RefCell::new(BTreeMap::new()) };
}

fn count(method: &'static str) {
    CALLS.with(|calls| *calls.borrow_mut().entry(method).or_default() += 1);
}

/// The methods called while `run` ran, with how often.
fn calls_of(run: impl FnOnce()) -> BTreeMap<&'static str, usize> {
    CALLS.with(|calls| calls.borrow_mut().clear());
    run();
    CALLS.with(|calls| calls.borrow().clone())
}

enum Counting {}

unsafe impl Backend for Counting {
    unsafe fn alloc_ctor(tag: u32, num_objs: u32, scalar_sz: usize) -> Obj {
        count("alloc_ctor");
        unsafe { RustBackend::alloc_ctor(tag, num_objs, scalar_sz) }
    }
    unsafe fn inc(o: Obj) {
        count("inc");
        unsafe { RustBackend::inc(o) }
    }
    unsafe fn dec(o: Obj) {
        count("dec");
        unsafe { RustBackend::dec(o) }
    }
    unsafe fn mark_mt(o: Obj) {
        count("mark_mt");
        unsafe { RustBackend::mark_mt(o) }
    }
    fn mk_string(s: &str) -> Obj {
        count("mk_string");
        RustBackend::mk_string(s)
    }
    fn nat_from_big(v: &Natural) -> Obj {
        count("nat_from_big");
        RustBackend::nat_from_big(v)
    }
    unsafe fn nat_to_big(o: Obj) -> Natural {
        count("nat_to_big");
        unsafe { RustBackend::nat_to_big(o) }
    }
    fn int_from_big(v: &Integer) -> Obj {
        count("int_from_big");
        RustBackend::int_from_big(v)
    }
    unsafe fn int_to_big(o: Obj) -> Integer {
        count("int_to_big");
        unsafe { RustBackend::int_to_big(o) }
    }
    unsafe fn alloc_array(size: usize, capacity: usize) -> Obj {
        count("alloc_array");
        unsafe { RustBackend::alloc_array(size, capacity) }
    }
    unsafe fn alloc_sarray(elem_size: u32, size: usize, capacity: usize) -> Obj {
        count("alloc_sarray");
        unsafe { RustBackend::alloc_sarray(elem_size, size, capacity) }
    }
    unsafe fn alloc_closure(fun: *const (), arity: u32, num_fixed: u32) -> Obj {
        count("alloc_closure");
        unsafe { RustBackend::alloc_closure(fun, arity, num_fixed) }
    }
    unsafe fn apply(f: Obj, args: &[Obj]) -> Obj {
        count("apply");
        unsafe { RustBackend::apply(f, args) }
    }
    unsafe fn alloc_external(data: *mut (), finalize: unsafe extern "C" fn(*mut ())) -> Obj {
        count("alloc_external");
        unsafe { RustBackend::alloc_external(data, finalize) }
    }
    unsafe fn external_data(o: Obj) -> *mut () {
        count("external_data");
        unsafe { RustBackend::external_data(o) }
    }
    // IO errors are made by a compiled program's `IO.userError`, which this test has not: here
    // an IO error is its message.
    unsafe fn io_error_to_string(err: Obj) -> String {
        count("io_error_to_string");
        unsafe { <String as LeanType<RustBackend>>::from_lean(err) }
    }
    unsafe fn mk_io_user_error(msg: Obj) -> Obj {
        count("mk_io_user_error");
        msg
    }
}

/// `value` to Lean and back through `Counting`, releasing the object through it.
fn round_trip<T: LeanType<Counting>>(value: T) -> T {
    let o = value.into_lean();
    unsafe {
        let back = T::from_lean(o);
        Counting::dec(o);
        back
    }
}

fn checked<T: LeanType<Counting> + Clone + PartialEq + std::fmt::Debug>(
    value: T,
) -> BTreeMap<&'static str, usize> {
    calls_of(|| assert_eq!(round_trip(value.clone()), value))
}

fn called(pairs: &[(&'static str, usize)]) -> BTreeMap<&'static str, usize> {
    pairs.iter().copied().collect()
}

#[test]
fn values_are_made_and_read_by_the_backend() {
    let big: Nat = "340282366920938463463374607431768211457".parse().unwrap();
    let cases = [
        (checked("grüße".to_owned()), called(&[("mk_string", 1), ("dec", 1)])),
        (
            checked(big.clone()),
            called(&[("nat_from_big", 1), ("nat_to_big", 1), ("dec", 1)]),
        ),
        // A small number is a boxed scalar in every runtime: nothing to allocate.
        (checked(Nat::from(7u32)), called(&[("dec", 1)])),
        (
            checked(Int::new(true, big)),
            called(&[("int_from_big", 1), ("int_to_big", 1), ("dec", 1)]),
        ),
        (
            checked(vec!["a".to_owned(), "b".to_owned()]),
            called(&[("alloc_array", 1), ("mk_string", 2), ("dec", 1)]),
        ),
        (
            checked(ByteArray(vec![1, 2, 255])),
            called(&[("alloc_sarray", 1), ("dec", 1)]),
        ),
        (
            checked(FloatArray(vec![0.5, -2.0])),
            called(&[("alloc_sarray", 1), ("dec", 1)]),
        ),
        (checked(u64::MAX), called(&[("alloc_ctor", 1), ("dec", 1)])),
        (checked(usize::MAX), called(&[("alloc_ctor", 1), ("dec", 1)])),
        (checked(-1.25f64), called(&[("alloc_ctor", 1), ("dec", 1)])),
        (checked(2.5f32), called(&[("alloc_ctor", 1), ("dec", 1)])),
    ];
    for (index, (seen, expected)) in cases.into_iter().enumerate() {
        assert_eq!(seen, expected, "case {index}");
    }
}

#[test]
fn io_errors_are_made_and_read_by_the_backend() {
    let seen = calls_of(|| {
        let back = round_trip(IoError::<Counting>::new("disk full"));
        assert_eq!(back.message(), "disk full");
    });
    let expected = called(&[
        ("mk_string", 1),
        ("mk_io_user_error", 1),
        ("io_error_to_string", 1),
        ("dec", 1),
    ]);
    assert_eq!(seen, expected);
}

#[test]
fn closures_are_made_and_applied_by_the_backend() {
    let seen = calls_of(|| {
        let add = LeanClosure::<fn(u64, u64) -> u64, Counting>::new(|a, b| a.wrapping_add(b));
        assert_eq!(add.call(u64::MAX, 2), 1);
    });
    for method in ["alloc_external", "alloc_closure", "apply", "external_data"] {
        assert_eq!(seen.get(method), Some(&1), "{method}: {seen:?}");
    }
}

// A Rust closure that panics while Lean calls it: the panic never unwinds through Lean's
// frames. An `IO` closure fails with `IO.userError` of the panic's message; a pure one ends the
// process on purpose, naming the panic.

#[test]
fn a_panic_in_an_io_closure_is_its_io_error() {
    type IoResult = Result<u64, IoError<Counting>>;
    let f = LeanClosure::<fn(u64) -> IoResult, Counting>::new(|n| {
        if n == 0 {
            panic!("no zero here");
        }
        Ok(n + 1)
    });
    assert_eq!(f.call(0).unwrap_err().message(), "no zero here");
    // The closure works on after the panic.
    assert_eq!(f.call(41).unwrap(), 42);
    let formatted = LeanClosure::<fn(u64) -> IoResult, Counting>::new(|n| panic!("bad {n}"));
    assert_eq!(formatted.call(7).unwrap_err().message(), "bad 7");
}

/// Run in a child process by the next test: a pure closure that panics.
#[test]
#[ignore]
fn pure_closure_that_panics() {
    let f = LeanClosure::<fn(u64) -> u64, Counting>::new(|_| panic!("the pure one gave up"));
    f.call(1);
}

#[test]
fn a_panic_in_a_pure_closure_ends_the_process_naming_it() {
    let output = std::process::Command::new(std::env::current_exe().unwrap())
        .args(["--ignored", "--exact", "pure_closure_that_panics", "--nocapture"])
        .output()
        .unwrap();
    assert!(!output.status.success());
    let stderr = String::from_utf8_lossy(&output.stderr);
    assert!(
        stderr.contains(
            "a Rust closure called from Lean panicked: the pure one gave up; its Lean type cannot \
             fail, so the process ends"
        ),
        "{stderr}"
    );
    assert!(!stderr.contains("panic in a function that cannot unwind"), "{stderr}");
}
