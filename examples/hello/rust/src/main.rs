//! Calls the Lean function `add` of Hello.lean: 2^64 + 1 does not fit a machine word, and the
//! sum comes back exact.

use vorpa::Nat;

fn main() {
    let big: Nat = "18446744073709551616".parse().expect("a decimal number");
    let sum = hello_host::lean::_root_::add(big.clone(), Nat::from(1u64));
    println!("add {big} 1 = {sum}");
}
