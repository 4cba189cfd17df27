#pragma once

// Arithmetic on big integers: the one interface through which the runtime reaches a
// big-integer library (GMP's functions on digit arrays on native targets). Operands are
// borrowed; every result is a new, normalized BigInt that the caller owns.

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/values/bignum.h"

namespace vorpa::runtime {

BigInt bigint_add(const BigInt& a, const BigInt& b);
BigInt bigint_sub(const BigInt& a, const BigInt& b);
BigInt bigint_mul(const BigInt& a, const BigInt& b);

// -1, 0 or 1 as |a| is below, equal to or above |b|.
int bigint_compare_magnitude(const BigInt& a, const BigInt& b);
// -1, 0 or 1 as a is below, equal to or above b.
int bigint_compare(const BigInt& a, const BigInt& b);

// Division rounding toward zero of a by a non-zero b: the quotient and the remainder (which
// has the sign of a). Either output may be null when it is not wanted.
void bigint_divide_truncated(const BigInt& a, const BigInt& b, BigInt* quotient, BigInt* remainder);

// Bitwise operations and shifts on the magnitudes of non-negative values.
BigInt bigint_and(const BigInt& a, const BigInt& b);
BigInt bigint_or(const BigInt& a, const BigInt& b);
BigInt bigint_xor(const BigInt& a, const BigInt& b);
BigInt bigint_shift_left(const BigInt& a, uint64_t bits);
BigInt bigint_shift_right(const BigInt& a, uint64_t bits);

// The greatest common divisor of the magnitudes, and a^exponent.
BigInt bigint_gcd(const BigInt& a, const BigInt& b);
BigInt bigint_pow(const BigInt& a, uint32_t exponent);

// The value of `count` ASCII decimal digits; the caller has checked that they are all digits.
BigInt bigint_from_decimal_digits(const char* digits, size_t count);

}  // namespace vorpa::runtime

namespace vorpa::runtime {

// The decimal digits of the magnitude whose `count` 64-bit digits (least significant first,
// the last one non-zero) are given; "0" for none.
std::string magnitude_decimal_text(const uint64_t* digits, size_t count);

}  // namespace vorpa::runtime
