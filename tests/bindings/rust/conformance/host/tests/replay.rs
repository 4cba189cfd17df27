//! Replays tests/conformance/calls.json through the typed facade of the generated crate: every
//! row's call made with Rust values, its outcome compared with the row's.

mod json;

use std::cell::RefCell;
use std::collections::HashMap;
use std::future::Future;
use std::pin::pin;
use std::task::{Context, Poll, Waker};

use conformance_host::*;
use json::Json;
use vorpa::{ByteArray, FloatArray, Int, IoError, LeanClosure, LeanValue, List, Nat, RustBackend};

type Counter = LeanValue<__opaque::Counter, RustBackend>;
type ThunkNat = LeanValue<__opaque::ThunkNat, RustBackend>;
type ThunkString = LeanValue<__opaque::ThunkString, RustBackend>;
type NatFunction = LeanClosure<fn(Nat) -> Nat, RustBackend>;

/// Values that earlier rows bound.
enum Bound {
    Counter(Counter),
    ThunkNat(ThunkNat),
    ThunkString(ThunkString),
    Function(NatFunction),
    Float(f64),
    Float32(f32),
}

type Env = HashMap<String, Bound>;

fn value(kind: &str, content: Json) -> Json {
    Json::Object([(kind.to_owned(), content)].into_iter().collect())
}

fn text(kind: &str, content: impl ToString) -> Json {
    value(kind, Json::String(content.to_string()))
}

fn ctor(name: &str, fields: Vec<Json>) -> Json {
    Json::Object(
        [("ctor".to_owned(), Json::String(name.to_owned())), ("fields".to_owned(), Json::Array(fields))]
            .into_iter()
            .collect(),
    )
}

/// A Rust value of a row's argument.
trait Arg: Sized {
    fn arg(v: &Json, env: &Env) -> Self;
}

/// A Rust value as a row's value.
trait Out {
    fn out(&self) -> Json;
}

fn content<'a>(v: &'a Json, kind: &str) -> &'a Json {
    let (k, c) = v.kind();
    assert_eq!(k, kind, "a value of kind {kind} expected");
    c
}

/// Numbers cross as decimal text; floats as Rust's shortest exact form.
macro_rules! scalars {
    ($($t:ty => $kind:literal, $shown:literal),*) => {$(
        impl Arg for $t {
            fn arg(v: &Json, _: &Env) -> Self {
                content(v, $kind).str().parse().unwrap()
            }
        }
        impl Out for $t {
            fn out(&self) -> Json {
                text($kind, format!($shown, self))
            }
        }
    )*};
}

scalars!(Nat => "nat", "{}", Int => "int", "{}", u8 => "uint8", "{}", u16 => "uint16", "{}",
         u32 => "uint32", "{}", u64 => "uint64", "{}", usize => "usize", "{}",
         i8 => "int8", "{}", i16 => "int16", "{}", i32 => "int32", "{}", i64 => "int64", "{}",
         isize => "isize", "{}", String => "string", "{}");

/// A float of the table: Rust's shortest exact form, or `NaN:` and a NaN's bits in hex.
trait TableFloat: Copy + std::fmt::Debug + std::str::FromStr {
    const DIGITS: usize;
    fn bits(self) -> u64;
    fn of_bits(bits: u64) -> Self;
    fn nan(self) -> bool;
}

impl TableFloat for f64 {
    const DIGITS: usize = 16;
    fn bits(self) -> u64 {
        self.to_bits()
    }
    fn of_bits(bits: u64) -> Self {
        f64::from_bits(bits)
    }
    fn nan(self) -> bool {
        self.is_nan()
    }
}

impl TableFloat for f32 {
    const DIGITS: usize = 8;
    fn bits(self) -> u64 {
        u64::from(self.to_bits())
    }
    fn of_bits(bits: u64) -> Self {
        f32::from_bits(u32::try_from(bits).unwrap())
    }
    fn nan(self) -> bool {
        self.is_nan()
    }
}

fn parse_float<F: TableFloat>(text: &str) -> Option<F> {
    let Some(hex) = text.strip_prefix("NaN:") else { return text.parse().ok() };
    if hex.len() != F::DIGITS || !hex.bytes().all(|b| b.is_ascii_digit() || (b'a'..=b'f').contains(&b)) {
        return None;
    }
    Some(F::of_bits(u64::from_str_radix(hex, 16).ok()?)).filter(|x| x.nan())
}

/// A NaN shows its bits, so that its sign and payload are compared too.
fn float_text<F: TableFloat>(x: F) -> String {
    if x.nan() {
        format!("NaN:{:0width$x}", x.bits(), width = F::DIGITS)
    } else {
        format!("{x:?}")
    }
}

/// A bound float comes back as the host holds it, bit for bit.
macro_rules! floats {
    ($($t:ty => $kind:literal, $bound:ident),*) => {$(
        impl Arg for $t {
            fn arg(v: &Json, env: &Env) -> Self {
                if v.kind().0 != "ref" {
                    let text = content(v, $kind).str();
                    return parse_float(text).unwrap_or_else(|| panic!("bad {} {text}", $kind));
                }
                match env.get(content(v, "ref").str()) {
                    Some(Bound::$bound(x)) => *x,
                    _ => panic!("no {} bound under {v:?}", $kind),
                }
            }
        }
        impl Out for $t {
            fn out(&self) -> Json {
                text($kind, float_text(*self))
            }
        }
    )*};
}

floats!(f64 => "float", Float, f32 => "float32", Float32);

impl Arg for bool {
    fn arg(v: &Json, _: &Env) -> Self {
        content(v, "bool") == &Json::Bool(true)
    }
}
impl Out for bool {
    fn out(&self) -> Json {
        value("bool", Json::Bool(*self))
    }
}

impl Arg for () {
    fn arg(v: &Json, _: &Env) -> Self {
        content(v, "unit");
    }
}
impl Out for () {
    fn out(&self) -> Json {
        value("unit", Json::Null)
    }
}

impl Arg for char {
    fn arg(v: &Json, _: &Env) -> Self {
        let Json::Number(n) = content(v, "char") else { panic!("a char is a number") };
        char::from_u32(n.parse().unwrap()).unwrap()
    }
}
impl Out for char {
    fn out(&self) -> Json {
        value("char", Json::Number((*self as u32).to_string()))
    }
}

impl Arg for ByteArray {
    fn arg(v: &Json, _: &Env) -> Self {
        let hex = content(v, "byte_array").str();
        ByteArray((0..hex.len()).step_by(2).map(|i| u8::from_str_radix(&hex[i..i + 2], 16).unwrap()).collect())
    }
}
impl Out for ByteArray {
    fn out(&self) -> Json {
        text("byte_array", self.0.iter().map(|b| format!("{b:02x}")).collect::<String>())
    }
}

impl Arg for FloatArray {
    fn arg(v: &Json, _: &Env) -> Self {
        FloatArray(content(v, "float_array").items().iter().map(|f| parse_float(f.str()).unwrap()).collect())
    }
}
impl Out for FloatArray {
    fn out(&self) -> Json {
        value("float_array", Json::Array(self.0.iter().map(|&f| Json::String(float_text(f))).collect()))
    }
}

impl<T: Arg> Arg for Option<T> {
    fn arg(v: &Json, env: &Env) -> Self {
        match content(v, "option") {
            Json::Null => None,
            inner => Some(T::arg(inner, env)),
        }
    }
}
impl<T: Out> Out for Option<T> {
    fn out(&self) -> Json {
        value("option", self.as_ref().map_or(Json::Null, Out::out))
    }
}

impl<T: Out, E: Out> Out for Result<T, E> {
    fn out(&self) -> Json {
        match self {
            Ok(v) => value("ok", v.out()),
            Err(e) => value("err", e.out()),
        }
    }
}

impl<T: Arg> Arg for List<T> {
    fn arg(v: &Json, env: &Env) -> Self {
        content(v, "list").items().iter().map(|item| T::arg(item, env)).collect()
    }
}
impl<T: Out> Out for List<T> {
    fn out(&self) -> Json {
        value("list", Json::Array(self.0.iter().map(Out::out).collect()))
    }
}

impl<T: Arg> Arg for Vec<T> {
    fn arg(v: &Json, env: &Env) -> Self {
        content(v, "array").items().iter().map(|item| T::arg(item, env)).collect()
    }
}
impl<T: Out> Out for Vec<T> {
    fn out(&self) -> Json {
        value("array", Json::Array(self.iter().map(Out::out).collect()))
    }
}

impl<A: Arg, B: Arg> Arg for (A, B) {
    fn arg(v: &Json, env: &Env) -> Self {
        let pair = content(v, "pair").items();
        (A::arg(&pair[0], env), B::arg(&pair[1], env))
    }
}
impl<A: Out, B: Out> Out for (A, B) {
    fn out(&self) -> Json {
        value("pair", Json::Array(vec![self.0.out(), self.1.out()]))
    }
}

fn fields<'a>(v: &'a Json, name: &str) -> &'a [Json] {
    assert_eq!(v.get("ctor").map(Json::str), Some(name));
    v.get("fields").unwrap().items()
}

impl Arg for Point {
    fn arg(v: &Json, env: &Env) -> Self {
        let f = fields(v, "Conformance.Point.mk");
        Point { x: f64::arg(&f[0], env), y: f64::arg(&f[1], env), tag: String::arg(&f[2], env) }
    }
}
impl Out for Point {
    fn out(&self) -> Json {
        ctor("Conformance.Point.mk", vec![self.x.out(), self.y.out(), self.tag.out()])
    }
}

impl Arg for Tree {
    fn arg(v: &Json, env: &Env) -> Self {
        if v.get("ctor").map(Json::str) == Some("Conformance.Tree.leaf") {
            return Tree::Leaf;
        }
        let f = fields(v, "Conformance.Tree.node");
        Tree::Node {
            left: std::boxed::Box::new(Tree::arg(&f[0], env)),
            value: Nat::arg(&f[1], env),
            right: std::boxed::Box::new(Tree::arg(&f[2], env)),
        }
    }
}
impl Out for Tree {
    fn out(&self) -> Json {
        match self {
            Tree::Leaf => ctor("Conformance.Tree.leaf", vec![]),
            Tree::Node { left, value, right } => {
                ctor("Conformance.Tree.node", vec![left.out(), value.out(), right.out()])
            }
        }
    }
}

// The constructors of the 300-constructor enumeration that the table names.
const BIG: [(&str, Big); 4] = [
    ("Conformance.Big.c0", Big::C0),
    ("Conformance.Big.c243", Big::C243),
    ("Conformance.Big.c244", Big::C244),
    ("Conformance.Big.c299", Big::C299),
];

impl Arg for Big {
    fn arg(v: &Json, _env: &Env) -> Self {
        let name = v.get("ctor").map(Json::str);
        let found = BIG.iter().find(|(known, _)| Some(*known) == name);
        found.map(|(_, big)| big.clone()).expect("a constructor of Big that the table names")
    }
}
impl Out for Big {
    fn out(&self) -> Json {
        let found = BIG.iter().find(|(_, big)| big == self);
        ctor(found.map_or("a constructor of Big the table does not name", |(name, _)| name), vec![])
    }
}

impl<A: Arg> Arg for Box<A> {
    fn arg(v: &Json, env: &Env) -> Self {
        let f = fields(v, "Conformance.Box.mk");
        Box { value: A::arg(&f[0], env), count: Nat::arg(&f[1], env) }
    }
}
impl<A: Out> Out for Box<A> {
    fn out(&self) -> Json {
        ctor("Conformance.Box.mk", vec![self.value.out(), self.count.out()])
    }
}

impl Arg for Counter {
    fn arg(v: &Json, env: &Env) -> Self {
        match env.get(content(v, "ref").str()) {
            Some(Bound::Counter(c)) => c.clone(),
            _ => panic!("no counter bound under {v:?}"),
        }
    }
}

impl Arg for ThunkNat {
    fn arg(v: &Json, env: &Env) -> Self {
        match env.get(content(v, "ref").str()) {
            Some(Bound::ThunkNat(t)) => t.clone(),
            _ => panic!("no Thunk Nat bound under {v:?}"),
        }
    }
}

impl Arg for ThunkString {
    fn arg(v: &Json, env: &Env) -> Self {
        match env.get(content(v, "ref").str()) {
            Some(Bound::ThunkString(t)) => t.clone(),
            _ => panic!("no Thunk String bound under {v:?}"),
        }
    }
}

impl Arg for NatFunction {
    fn arg(v: &Json, _: &Env) -> Self {
        assert_eq!(content(v, "host_function").str(), "increment");
        NatFunction::new(|n: Nat| Nat::from(n.to_u64().expect("increment of a small Nat") + 1))
    }
}

/// What a call gave.
enum Outcome {
    Value(Json),
    IoError(String),
    Error(Json),
    Bind(Json, Bound),
}

fn io<T: Out>(result: Result<T, IoError<RustBackend>>) -> Outcome {
    match result {
        Ok(v) => Outcome::Value(v.out()),
        Err(e) => Outcome::IoError(e.message().to_owned()),
    }
}

/// The async facility's handler: answers and records every operation asked.
#[derive(Default)]
struct Asker {
    asked: RefCell<Vec<Json>>,
}

impl ask::OpHandler for Asker {
    type Error = std::convert::Infallible;
    async fn double(&self, n: Nat) -> Result<Nat, Self::Error> {
        self.asked.borrow_mut().push(ctor("Conformance.Ask.Op.double", vec![n.out()]));
        Ok(format!("{}", n.to_u64().unwrap() * 2).parse().unwrap())
    }
    async fn shout(&self, text: String) -> Result<String, Self::Error> {
        self.asked.borrow_mut().push(ctor("Conformance.Ask.Op.shout", vec![text.out()]));
        Ok(text + "!")
    }
}

fn block_on<F: Future>(future: F) -> F::Output {
    let mut future = pin!(future);
    let mut context = Context::from_waker(Waker::noop());
    loop {
        if let Poll::Ready(value) = future.as_mut().poll(&mut context) {
            return value;
        }
    }
}

fn call(row: &Json, env: &Env) -> Outcome {
    let args = row.get("args").unwrap().items();
    macro_rules! a {
        ($i:literal) => {
            Arg::arg(&args[$i], env)
        };
    }
    let plain = |v: Json| Outcome::Value(v);
    if let Some(name) = row.get("apply") {
        let Some(Bound::Function(f)) = env.get(name.str()) else { panic!("no function {name:?}") };
        return plain(f.call(a!(0)).out());
    }
    let type_arg = row.get("type_args").map(|t| t.items()[0].str().to_owned());
    match row.get("call").unwrap().str() {
        "Conformance.addNat" => plain(add_nat(a!(0), a!(1)).out()),
        "Conformance.subInt" => plain(sub_int(a!(0), a!(1)).out()),
        "Conformance.addUInt8" => plain(add_uint8(a!(0), a!(1)).out()),
        "Conformance.addUInt16" => plain(add_uint16(a!(0), a!(1)).out()),
        "Conformance.addUInt32" => plain(add_uint32(a!(0), a!(1)).out()),
        "Conformance.addUInt64" => plain(add_uint64(a!(0), a!(1)).out()),
        "Conformance.addUSize" => plain(add_usize(a!(0), a!(1)).out()),
        "Conformance.largerPlusOne" => plain(larger_plus_one(a!(0), a!(1)).out()),
        "Conformance.addInt8" => plain(add_int8(a!(0), a!(1)).out()),
        "Conformance.addInt16" => plain(add_int16(a!(0), a!(1)).out()),
        "Conformance.addInt32" => plain(add_int32(a!(0), a!(1)).out()),
        "Conformance.addInt64" => plain(add_int64(a!(0), a!(1)).out()),
        "Conformance.addISize" => plain(add_isize(a!(0), a!(1)).out()),
        "Conformance.mulFloat" => plain(mul_float(a!(0), a!(1)).out()),
        "Conformance.mulFloat32" => plain(mul_float32(a!(0), a!(1)).out()),
        "Conformance.negate" => plain(negate(a!(0)).out()),
        "Conformance.charCode" => plain(char_code(a!(0)).out()),
        "Conformance.firstChar" => plain(first_char(a!(0)).out()),
        "Conformance.greet" => plain(greet(a!(0)).out()),
        "Conformance.length" => plain(length(a!(0)).out()),
        "Conformance.pushByte" => plain(push_byte(a!(0), a!(1)).out()),
        "Conformance.pushFloat" => plain(push_float(a!(0), a!(1)).out()),
        "Conformance.bump" => plain(bump(a!(0), a!(1)).out()),
        "Conformance.safeDiv" => plain(safe_div(a!(0), a!(1)).out()),
        "Conformance.doubleAll" => plain(double_all(a!(0)).out()),
        "Conformance.appendName" => plain(append_name(a!(0), a!(1)).out()),
        "Conformance.swap" => plain(swap(a!(0)).out()),
        "Conformance.discardElems" => plain(discard_elems(a!(0)).out()),
        "Conformance.pushUnit" => plain(push_unit(a!(0)).out()),
        "Conformance.firstUnit" => plain(first_unit(a!(0)).out()),
        "Conformance.echo" => plain(echo(a!(0)).out()),
        "Conformance.translate" => plain(translate(a!(0), a!(1)).out()),
        "Conformance.mirror" => plain(mirror(a!(0)).out()),
        "Conformance.bigEcho" => plain(big_echo(a!(0)).out()),
        "Conformance.rebox" => match type_arg.as_deref() {
            Some("Nat") => plain(rebox::<Nat>(a!(0), a!(1)).out()),
            Some("String") => plain(rebox::<String>(a!(0), a!(1)).out()),
            other => panic!("rebox at an unknown type {other:?}"),
        },
        "Conformance.counterNew" => {
            Outcome::Bind(value("opaque", Json::Null), Bound::Counter(counter_new(a!(0))))
        }
        "Conformance.counterBump" => {
            Outcome::Bind(value("opaque", Json::Null), Bound::Counter(counter_bump(a!(0))))
        }
        "Conformance.counterValue" => plain(counter_value(a!(0)).out()),
        "Conformance.delay" => Outcome::Bind(value("opaque", Json::Null), Bound::ThunkNat(delay(a!(0)))),
        "Conformance.force" => plain(force(a!(0)).out()),
        "Conformance.delayText" => {
            Outcome::Bind(value("opaque", Json::Null), Bound::ThunkString(delay_text(a!(0))))
        }
        "Conformance.forceText" => plain(force_text(a!(0)).out()),
        "Conformance.applyTwice" => plain(apply_twice(a!(0), a!(1)).out()),
        "Conformance.adder" => {
            Outcome::Bind(value("function", Json::Null), Bound::Function(adder(a!(0))))
        }
        "Conformance.remember" => io(remember(a!(0), a!(1))),
        "Conformance.recall" => io(recall(a!(0))),
        "Conformance.predecessor" => match predecessor(a!(0)) {
            Ok(v) => plain(v.out()),
            Err(e) => Outcome::Error(e.out()),
        },
        "Conformance.askTwice" => {
            let asker = Asker::default();
            let result = block_on(ask_twice(&asker, a!(0), a!(1)));
            let Ok(value) = result;
            let expected = row.get("asks").map(|a| a.items().to_vec()).unwrap_or_default();
            let asked = asker.asked.borrow().clone();
            assert!(asked.len() == expected.len() && asked.iter().zip(&expected).all(|(a, e)| matches(a, e)),
                    "asked {asked:?}, expected {expected:?}");
            plain(value.out())
        }
        "Conformance.charString" => plain(char_string(a!(0)).out()),
        "Conformance.ofChars" => plain(of_chars(a!(0)).out()),
        "Conformance.chars" => plain(chars(a!(0)).out()),
        "Conformance.charAt" => plain(char_at(a!(0), a!(1)).out()),
        "Conformance.floatOfBits" => {
            let x = float_of_bits(a!(0));
            Outcome::Bind(x.out(), Bound::Float(x))
        }
        "Conformance.floatToBits" => plain(float_to_bits(a!(0)).out()),
        "Conformance.floatRoundTrip" => plain(float_round_trip(a!(0)).out()),
        "Conformance.float32OfBits" => {
            let x = float32_of_bits(a!(0));
            Outcome::Bind(x.out(), Bound::Float32(x))
        }
        "Conformance.float32ToBits" => plain(float32_to_bits(a!(0)).out()),
        "Conformance.float32RoundTrip" => plain(float32_round_trip(a!(0)).out()),
        other => panic!("unknown export {other}"),
    }
}

/// Floats compare by their bits (a plain NaN matches any NaN); handles only by their kind;
/// everything else exactly.
fn matches(actual: &Json, expected: &Json) -> bool {
    match (actual, expected) {
        (Json::Object(a), Json::Object(e)) if a.len() == 1 && e.len() == 1 => {
            let ((ka, va), (ke, ve)) = (a.iter().next().unwrap(), e.iter().next().unwrap());
            if ka != ke {
                return false;
            }
            match ka.as_str() {
                "float" => same_float::<f64>(va.str(), ve.str()),
                "float32" => same_float::<f32>(va.str(), ve.str()),
                "float_array" => {
                    let (a, e) = (va.items(), ve.items());
                    a.len() == e.len() && a.iter().zip(e).all(|(x, y)| same_float::<f64>(x.str(), y.str()))
                }
                "opaque" | "function" => true,
                _ => matches(va, ve),
            }
        }
        (Json::Object(a), Json::Object(e)) => {
            a.len() == e.len() && a.iter().zip(e).all(|((ka, va), (ke, ve))| ka == ke && matches(va, ve))
        }
        (Json::Array(a), Json::Array(e)) => a.len() == e.len() && a.iter().zip(e).all(|(x, y)| matches(x, y)),
        // Integers, texts and byte arrays compare exactly: a number above 2^53 differs from its
        // neighbour only in digits that an f64 would round away.
        _ => actual == expected,
    }
}

/// A plain `NaN` matches any NaN; every other text only its own bits.
fn same_float<F: TableFloat>(a: &str, e: &str) -> bool {
    match (parse_float::<F>(a), parse_float::<F>(e)) {
        (Some(x), Some(y)) if a == "NaN" || e == "NaN" => x.nan() && y.nan(),
        (Some(x), Some(y)) => x.bits() == y.bits(),
        _ => false,
    }
}

#[test]
fn every_row_of_the_conformance_table() {
    let path = std::env::var("CONFORMANCE_CALLS").expect("CONFORMANCE_CALLS names calls.json");
    let table = json::parse(&std::fs::read_to_string(&path).unwrap());
    let mut env = Env::new();
    let (mut passed, mut failed, mut skipped) = (0, 0, 0);
    for (i, row) in table.get("calls").unwrap().items().iter().enumerate() {
        if row.get("refused").is_some() {
            // A handle of another Lean type does not compile, Thunk String where Thunk Nat is
            // expected included (the compile_fail examples of `wrong_handle_type`).
            eprintln!("row {i} skipped: the typed facade refuses a handle of another Lean type \
                       at compile time");
            skipped += 1;
            continue;
        }
        let outcome = call(row, &env);
        let ok = match outcome {
            Outcome::Value(v) => row.get("result").is_some_and(|e| matches(&v, e)),
            Outcome::Bind(v, bound) => {
                if let Some(name) = row.get("bind") {
                    env.insert(name.str().to_owned(), bound);
                }
                row.get("result").is_some_and(|e| matches(&v, e))
            }
            Outcome::IoError(text) => row.get("io_error").is_some_and(|e| e.str() == text),
            Outcome::Error(v) => row.get("error").is_some_and(|e| matches(&v, e)),
        };
        if ok {
            passed += 1;
        } else {
            failed += 1;
            eprintln!("row {i} failed: {row:?}");
        }
    }
    println!("{passed} passed, {failed} failed, {skipped} skipped");
    assert_eq!(failed, 0);
}
