//! Calls the names program through its Rust facade: functions, parameters, fields and types
//! named like Rust's keywords and the runtime's own names, types named A and B beside a generic
//! type, an enumeration with an unused type parameter, a facility whose id ends in `program`
//! and an async function with a parameter named `handler`.

use std::future::Future;
use std::pin::pin;
use std::task::{Context, Poll, Waker};

use names_host as names;
use vorpa::Nat;

fn block_on<F: Future>(future: F) -> F::Output {
    let mut future = pin!(future);
    let mut context = Context::from_waker(Waker::noop());
    loop {
        if let Poll::Ready(value) = future.as_mut().poll(&mut context) {
            return value;
        }
    }
}

fn nat(n: u64) -> Nat {
    Nat::from(n)
}

#[test]
fn functions_named_like_keywords() {
    assert_eq!(names::then(nat(10)), nat(11));
    assert_eq!(names::constructor(nat(10)), nat(12));
    assert_eq!(names::r#type(nat(10)), nat(13));
    assert_eq!(names::new(nat(10)), nat(14));
    assert_eq!(names::to_string(nat(10)), nat(16));
    assert_eq!(names::main_prime(nat(10)), nat(17));
    assert_eq!(names::print(nat(10)), nat(18));
    assert_eq!(names::copy(nat(10)), nat(24));
    assert_eq!(names::delete(nat(10)), nat(25));
    let sum = names::helpers(nat(1), nat(2), nat(3), nat(4), nat(5), nat(6), nat(7), nat(8),
                             nat(9), nat(10));
    assert_eq!(sum, nat(55));
}

#[test]
fn types_named_like_type_parameters() {
    let a = names::A { r#type: nat(7), self_: "self".into() };
    let b = names::B { constructor: nat(3), then: "then".into() };
    assert_eq!(names::a_field(a.clone()), nat(7));
    let pair = names::pair(a.clone(), b.clone(), a.clone(), b.clone());
    let flipped = names::flip(pair);
    // A goes without Debug (skip-debug), and so does Pair, which holds it.
    assert_eq!(flipped.first, b);
    assert!(flipped.second == a);
}

#[test]
fn builtin_type_names() {
    let total = names::total(
        names::Array { value: nat(1), next: nat(0) },
        names::Promise { value: nat(2), next: nat(0) },
        names::Uint8Array { value: nat(3), next: nat(0) },
        names::String { value: nat(4), next: nat(0) },
        names::Obj_ { value: nat(5), next: nat(0) },
        names::Result { value: nat(6), next: nat(0) },
        names::Error { value: nat(7), next: nat(0) },
        names::Option { value: nat(8), next: nat(0) },
    );
    assert_eq!(total, nat(36));
    assert_eq!(names::mk_obj(nat(4)).next, nat(5));
    assert_eq!(names::odd(names::OddXX1Y2Z3 { value: nat(1), next: nat(2) }).next, nat(2));
    assert!(matches!(names::paint(names::Color::Green), names::Color::Green));
    let tagged: names::Tagged<Nat> =
        names::Tagged { n: nat(2), m: nat(3), __unused: std::marker::PhantomData };
    assert_eq!(names::tag_sum(tagged), nat(5));
}

#[test]
fn recursive_task_and_a_name_beyond_ascii() {
    let inner = names::Task { vorpa_fields: nat(4), next: Box::new(None) };
    let task = names::make_task(nat(3), Some(inner.clone()));
    assert_eq!(task, names::Task { vorpa_fields: nat(3), next: Box::new(Some(inner)) });
    assert_eq!(names::task_fields(task), nat(3));
    assert_eq!(names::ufcnuef_cuf6due9(nat(10)), nat(26));
}

#[test]
fn facility_and_async_function() {
    assert_eq!(names::use_svc("key".into(), nat(41)).unwrap(), nat(42));

    struct Handler;
    impl names::job::OpHandler for Handler {
        type Error = ();
        async fn wait(&self, handler: Nat) -> Result<Nat, ()> {
            Ok(if handler == nat(4) { nat(8) } else { nat(0) })
        }
        async fn r#match(&self, self_: String) -> Result<String, ()> {
            Ok(self_ + "!")
        }
    }
    let job = names::run_job(&Handler, nat(4), "op".into());
    let (text, number) = block_on(job).unwrap();
    assert_eq!((text.as_str(), number), ("op!", nat(9)));
}
