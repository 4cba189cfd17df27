//! A UInt32 add through the typed facade (`add_uint32`, which makes sure the program is
//! initialized and converts its arguments and result) beside a direct Rust function that is
//! never inlined, in one run: interleaved repetitions of a dependent chain of calls, the median
//! of each, and the facade's time over the direct function's (goal: at most 2). The compiled
//! Lean function called without its facade is shown too; the optimiser may inline it into its
//! caller, so it marks the floor rather than a call.
//!
//! Run after tests/bindings/rust/run, which generates the crate:
//!   cargo bench --offline --manifest-path build/tests/bindings/rust/run/host/Cargo.toml

use std::hint::black_box;
use std::time::Instant;

use conformance_host::{add_uint32, bench_support::compiled_add_uint32};

#[inline(never)]
fn direct_add(a: u32, b: u32) -> u32 {
    a.wrapping_add(b)
}

const CALLS: u32 = 20_000_000;
const REPETITIONS: usize = 9;

/// Nanoseconds per call over a chain of calls, each taking the previous sum.
fn per_call(add: impl Fn(u32, u32) -> u32) -> f64 {
    let start = Instant::now();
    let mut sum = 0u32;
    for i in 0..CALLS {
        sum = add(black_box(sum), black_box(i));
    }
    black_box(sum);
    start.elapsed().as_secs_f64() * 1e9 / f64::from(CALLS)
}

fn median(mut times: Vec<f64>) -> f64 {
    times.sort_by(f64::total_cmp);
    times[times.len() / 2]
}

fn main() {
    let pairs = [(0, 0), (1, 2), (u32::MAX, 1), (u32::MAX, u32::MAX), (1 << 31, 1 << 31)];
    for (a, b) in pairs {
        assert_eq!(add_uint32(a, b), direct_add(a, b), "add_uint32({a}, {b})");
        assert_eq!(compiled_add_uint32(a, b), direct_add(a, b), "compiled add({a}, {b})");
    }
    let (mut facade, mut direct, mut compiled) = (Vec::new(), Vec::new(), Vec::new());
    for _ in 0..REPETITIONS {
        facade.push(per_call(add_uint32));
        direct.push(per_call(direct_add));
        compiled.push(per_call(compiled_add_uint32));
    }
    let (facade, direct, compiled) = (median(facade), median(direct), median(compiled));
    println!("UInt32 add, median of {REPETITIONS} interleaved runs of {CALLS} dependent calls:");
    println!("  through the typed facade     {facade:7.3} ns/call");
    println!("  direct Rust function         {direct:7.3} ns/call");
    println!("  compiled Lean function       {compiled:7.3} ns/call");
    println!("ratio facade/direct: {:.3}", facade / direct);
    println!("ratio facade/compiled: {:.3}", facade / compiled);
}
