// bigint_arith.h on GMP's low-level (mpn) functions, which work on digit arrays in place:
// a bignum's digits are GMP limbs as they are, so operands are read without a copy and
// results are written straight into the runtime's own blocks.

#include <gmp.h>

#include <vector>

#include "runtime/alloc.h"
#include "runtime/bigint_arith.h"

namespace vorpa::runtime {

static_assert(sizeof(mp_limb_t) == sizeof(uint64_t) && GMP_NAIL_BITS == 0,
              "bignum digits are used as GMP limbs");

namespace {

const mp_limb_t* limbs(const BigInt& value) {
    return reinterpret_cast<const mp_limb_t*>(bigint_digits(value));
}

mp_limb_t* limbs(BigInt& value) {
    return reinterpret_cast<mp_limb_t*>(bigint_digits(value));
}

mp_size_t limb_count(const BigInt& value) {
    return static_cast<mp_size_t>(value.size);
}

BigSign negated(BigSign sign) {
    return sign == BigSign::Negative   ? BigSign::Positive
           : sign == BigSign::Positive ? BigSign::Negative
                                       : BigSign::Zero;
}

// |a| + |b| with the given sign.
BigInt add_magnitudes(const BigInt& a, const BigInt& b, BigSign sign) {
    const BigInt& longer = a.size >= b.size ? a : b;
    const BigInt& shorter = a.size >= b.size ? b : a;
    if (shorter.size == 0) {
        BigInt copy = copy_bigint(longer);
        copy.sign = longer.size == 0 ? BigSign::Zero : sign;
        return copy;
    }
    BigInt sum = alloc_bigint(checked_add(longer.size, 1));
    mp_limb_t* out = limbs(sum);
    out[longer.size] =
        mpn_add(out, limbs(longer), limb_count(longer), limbs(shorter), limb_count(shorter));
    finish_bigint(sum, longer.size + 1, sign);
    return sum;
}

// |a| - |b| when |a| > |b| > 0, with the given sign.
BigInt sub_magnitudes(const BigInt& a, const BigInt& b, BigSign sign) {
    BigInt difference = alloc_bigint(a.size);
    mpn_sub(limbs(difference), limbs(a), limb_count(a), limbs(b), limb_count(b));
    finish_bigint(difference, a.size, sign);
    return difference;
}

// a + b where b carries `b_sign` in place of its own sign.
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

}  // namespace

int bigint_compare_magnitude(const BigInt& a, const BigInt& b) {
    if (a.size != b.size) return a.size < b.size ? -1 : 1;
    if (a.size == 0) return 0;
    const int order = mpn_cmp(limbs(a), limbs(b), limb_count(a));
    return (order > 0) - (order < 0);
}

BigInt bigint_add(const BigInt& a, const BigInt& b) {
    return add_signed(a, b, b.sign);
}

BigInt bigint_sub(const BigInt& a, const BigInt& b) {
    return add_signed(a, b, negated(b.sign));
}

BigInt bigint_mul(const BigInt& a, const BigInt& b) {
    if (a.size == 0 || b.size == 0) return alloc_bigint(0);
    const BigInt& longer = a.size >= b.size ? a : b;
    const BigInt& shorter = a.size >= b.size ? b : a;
    const size_t count = checked_add(longer.size, shorter.size);
    BigInt product = alloc_bigint(count);
    mpn_mul(limbs(product), limbs(longer), limb_count(longer), limbs(shorter), limb_count(shorter));
    finish_bigint(product, count, a.sign == b.sign ? BigSign::Positive : BigSign::Negative);
    return product;
}

BigInt bigint_from_decimal_digits(const char* digits, size_t count) {
    while (count > 0 && *digits == '0') {
        ++digits;
        --count;
    }
    if (count == 0) return alloc_bigint(0);
    // GMP reads digit values, most significant first, and wants room for the largest value
    // of that many digits plus one limb; a limb holds more than 19 decimal digits.
    std::vector<unsigned char> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = static_cast<unsigned char>(digits[i] - '0');
    const size_t capacity = count / 19 + 2;
    BigInt value = alloc_bigint(capacity);
    const mp_size_t used = mpn_set_str(limbs(value), values.data(), count, 10);
    finish_bigint(value, static_cast<size_t>(used), BigSign::Positive);
    return value;
}

}  // namespace vorpa::runtime
