#pragma once

// The sign rules that both bigint_arith.h backends (GMP's and the portable one) follow over
// their own operations on magnitudes.

#include "runtime/values/bigint_arith.h"
#include "runtime/values/bignum.h"

namespace vorpa::runtime {

inline BigSign negated(BigSign sign) {
    return sign == BigSign::Negative   ? BigSign::Positive
           : sign == BigSign::Positive ? BigSign::Negative
                                       : BigSign::Zero;
}

// a + b where b carries `b_sign` in place of its own sign, from the backend's |a| + |b| and
// its |a| - |b| for |a| > |b|, each given the result's sign.
template <BigInt (*add_magnitudes)(const BigInt&, const BigInt&, BigSign),
          BigInt (*sub_magnitudes)(const BigInt&, const BigInt&, BigSign)>
BigInt add_signed(const BigInt& a, const BigInt& b, BigSign b_sign) {
    if (a.sign == BigSign::Zero) {
        BigInt copy = copy_bigint(b);
        copy.sign = b.size == 0 ? BigSign::Zero : b_sign;
        return copy;
    }
    if (b_sign == BigSign::Zero) return copy_bigint(a);
    if (a.sign == b_sign) return add_magnitudes(a, b, a.sign);
    const int order = bigint_compare_magnitude(a, b);
    if (order == 0) return alloc_bigint(0);
    return order > 0 ? sub_magnitudes(a, b, a.sign) : sub_magnitudes(b, a, b_sign);
}

// -1, 0 or 1 as a is below, equal to or above b, from the signs and the backend's order of
// the magnitudes.
inline int compare_signed(const BigInt& a, const BigInt& b) {
    if (a.sign != b.sign) return static_cast<int>(a.sign) < static_cast<int>(b.sign) ? -1 : 1;
    const int order = bigint_compare_magnitude(a, b);
    return a.sign == BigSign::Negative ? -order : order;
}

}  // namespace vorpa::runtime
