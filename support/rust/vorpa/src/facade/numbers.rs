//! Lean's arbitrary-precision numbers: `Nat` and `Int`.

use core::fmt;
use core::str::FromStr;

use super::backend::Backend;
use super::lean_type::LeanType;
use crate::__runtime::{self as rt, intrinsics, Obj};

/// A natural number of any size (Lean's `Nat`).
#[derive(Clone, PartialEq, Eq, Hash, Default)]
pub struct Nat {
    /// Base 2^32 digits, least significant first, without leading zero digits.
    limbs: Vec<u32>,
}

/// A decimal text that is no number of the kind asked for.
#[derive(Clone, Debug, PartialEq, Eq)]
pub struct ParseNumberError {
    text: String,
}

impl fmt::Display for ParseNumberError {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "`{}` is not a decimal number", self.text)
    }
}

impl std::error::Error for ParseNumberError {}

impl Nat {
    /// The number's value when it fits a `u64`.
    pub fn to_u64(&self) -> Option<u64> {
        match self.limbs.as_slice() {
            [] => Some(0),
            [low] => Some(u64::from(*low)),
            [low, high] => Some(u64::from(*low) | (u64::from(*high) << 32)),
            _ => None,
        }
    }

    fn normalized(mut limbs: Vec<u32>) -> Self {
        while limbs.last() == Some(&0) {
            limbs.pop();
        }
        Nat { limbs }
    }

    fn mul_add(&mut self, factor: u32, addend: u32) {
        let mut carry = u64::from(addend);
        for limb in &mut self.limbs {
            let product = u64::from(*limb) * u64::from(factor) + carry;
            *limb = product as u32;
            carry = product >> 32;
        }
        if carry != 0 {
            self.limbs.push(carry as u32);
        }
    }

    /// Divides in place and returns the remainder.
    fn div_rem(&mut self, divisor: u32) -> u32 {
        let mut remainder = 0u64;
        for limb in self.limbs.iter_mut().rev() {
            let current = (remainder << 32) | u64::from(*limb);
            *limb = (current / u64::from(divisor)) as u32;
            remainder = current % u64::from(divisor);
        }
        while self.limbs.last() == Some(&0) {
            self.limbs.pop();
        }
        remainder as u32
    }
}

impl From<u64> for Nat {
    fn from(n: u64) -> Self {
        Nat::normalized(vec![n as u32, (n >> 32) as u32])
    }
}

impl From<u32> for Nat {
    fn from(n: u32) -> Self {
        Nat::from(u64::from(n))
    }
}

impl From<usize> for Nat {
    fn from(n: usize) -> Self {
        Nat::from(n as u64)
    }
}

impl FromStr for Nat {
    type Err = ParseNumberError;
    fn from_str(text: &str) -> Result<Self, Self::Err> {
        if text.is_empty() || !text.bytes().all(|b| b.is_ascii_digit()) {
            return Err(ParseNumberError { text: text.to_owned() });
        }
        let mut n = Nat::default();
        for digit in text.bytes() {
            n.mul_add(10, u32::from(digit - b'0'));
        }
        Ok(n)
    }
}

impl fmt::Display for Nat {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        const CHUNK: u32 = 1_000_000_000;
        let mut rest = self.clone();
        let mut chunks = Vec::new();
        loop {
            chunks.push(rest.div_rem(CHUNK));
            if rest.limbs.is_empty() {
                break;
            }
        }
        let mut text = chunks.pop().unwrap_or(0).to_string();
        for chunk in chunks.iter().rev() {
            text.push_str(&format!("{chunk:09}"));
        }
        f.pad_integral(true, "", &text)
    }
}

impl fmt::Debug for Nat {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        fmt::Display::fmt(self, f)
    }
}

impl PartialOrd for Nat {
    fn partial_cmp(&self, other: &Self) -> Option<core::cmp::Ordering> {
        Some(self.cmp(other))
    }
}

impl Ord for Nat {
    fn cmp(&self, other: &Self) -> core::cmp::Ordering {
        self.limbs
            .len()
            .cmp(&other.limbs.len())
            .then_with(|| self.limbs.iter().rev().cmp(other.limbs.iter().rev()))
    }
}

const MAX_SMALL_NAT: u64 = (usize::MAX >> 1) as u64;

unsafe impl<B: Backend> LeanType<B> for Nat {
    fn into_lean(self) -> Obj {
        unsafe {
            if let Some(n) = self.to_u64().filter(|&n| n <= MAX_SMALL_NAT) {
                return rt::lean_box(n as usize);
            }
            let shift = rt::lean_box(32);
            let mut acc = rt::lean_box(0);
            for &limb in self.limbs.iter().rev() {
                let shifted = intrinsics::lean_nat_shiftl(acc, shift);
                rt::lean_dec(acc);
                acc = intrinsics::lean_nat_lor(shifted, rt::lean_box(limb as usize));
                rt::lean_dec(shifted);
            }
            acc
        }
    }

    unsafe fn from_lean(o: Obj) -> Self {
        if rt::lean_is_scalar(o) {
            return Nat::from(rt::lean_unbox(o));
        }
        let (mask, shift) = (rt::lean_box(u32::MAX as usize), rt::lean_box(32));
        let mut limbs = Vec::new();
        rt::lean_inc(o);
        let mut rest = o;
        while !(rt::lean_is_scalar(rest) && rt::lean_unbox(rest) == 0) {
            let low = intrinsics::lean_nat_land(rest, mask);
            limbs.push(rt::lean_unbox(low) as u32);
            let next = intrinsics::lean_nat_shiftr(rest, shift);
            rt::lean_dec(rest);
            rest = next;
        }
        Nat::normalized(limbs)
    }
}

/// An integer of any size (Lean's `Int`).
#[derive(Clone, PartialEq, Eq, Hash, Default)]
pub struct Int {
    negative: bool, // never for zero
    magnitude: Nat,
}

impl Int {
    /// The integer `-magnitude` when `negative`, else `magnitude`.
    pub fn new(negative: bool, magnitude: Nat) -> Self {
        let negative = negative && magnitude != Nat::default();
        Int { negative, magnitude }
    }

    pub fn is_negative(&self) -> bool {
        self.negative
    }

    pub fn magnitude(&self) -> &Nat {
        &self.magnitude
    }

    /// The integer's value when it fits an `i64`.
    pub fn to_i64(&self) -> Option<i64> {
        let m = self.magnitude.to_u64()?;
        if self.negative {
            0i64.checked_sub_unsigned(m)
        } else {
            i64::try_from(m).ok()
        }
    }
}

impl From<i64> for Int {
    fn from(n: i64) -> Self {
        Int::new(n < 0, Nat::from(n.unsigned_abs()))
    }
}

impl From<Nat> for Int {
    fn from(n: Nat) -> Self {
        Int::new(false, n)
    }
}

impl FromStr for Int {
    type Err = ParseNumberError;
    fn from_str(text: &str) -> Result<Self, Self::Err> {
        let (negative, digits) = match text.strip_prefix('-') {
            Some(digits) => (true, digits),
            None => (false, text),
        };
        let magnitude = digits.parse::<Nat>().map_err(|_| ParseNumberError {
            text: text.to_owned(),
        })?;
        Ok(Int::new(negative, magnitude))
    }
}

impl fmt::Display for Int {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.pad_integral(!self.negative, "", &self.magnitude.to_string())
    }
}

impl fmt::Debug for Int {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        fmt::Display::fmt(self, f)
    }
}

unsafe impl<B: Backend> LeanType<B> for Int {
    fn into_lean(self) -> Obj {
        unsafe {
            let int = intrinsics::lean_nat_to_int(LeanType::<B>::into_lean(self.magnitude));
            if !self.negative {
                return int;
            }
            let negated = intrinsics::lean_int_neg(int);
            rt::lean_dec(int);
            negated
        }
    }

    unsafe fn from_lean(o: Obj) -> Self {
        let magnitude_obj = intrinsics::lean_nat_abs(o);
        let magnitude = <Nat as LeanType<B>>::from_lean(magnitude_obj);
        rt::lean_dec(magnitude_obj);
        Int::new(intrinsics::lean_int_dec_nonneg(o) == 0, magnitude)
    }
}
