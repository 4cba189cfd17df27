#pragma once

// Arithmetic on big integers: the one interface through which the runtime reaches a
// big-integer library (GMP's functions on digit arrays on native targets). Operands are
// borrowed; every result is a new, normalized BigInt that the caller owns.

#include <cstddef>

#include "runtime/bignum.h"

namespace vorpa::runtime {

BigInt bigint_add(const BigInt& a, const BigInt& b);
BigInt bigint_sub(const BigInt& a, const BigInt& b);
BigInt bigint_mul(const BigInt& a, const BigInt& b);

// -1, 0 or 1 as |a| is below, equal to or above |b|.
int bigint_compare_magnitude(const BigInt& a, const BigInt& b);

// The value of `count` ASCII decimal digits; the caller has checked that they are all digits.
BigInt bigint_from_decimal_digits(const char* digits, size_t count);

}  // namespace vorpa::runtime
