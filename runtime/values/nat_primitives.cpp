// The Lean primitives on Nat objects beyond the scalar fast paths of vorpa.h: the bignum
// operands and results, and the operations without an inline path. Every result is
// canonical, and big values go through the big-integer interface.

#include <numeric>
#include <utility>

#include "runtime/core/vorpa_api.h"
#include "runtime/values/bigint_arith.h"
#include "runtime/values/nat_int.h"
#include "runtime/values/number_views.h"

namespace vorpa::runtime {
namespace {

// Borrows both Nats, views them without copying a bignum, and canonicalizes the result, so a
// result that fits a scalar comes back as one.
template <BigInt (*operation)(const BigInt&, const BigInt&)>
vorpa_obj big_nat_operation(vorpa_obj a, vorpa_obj b) {
    return big_number_operation<nat_view, nat_object_from_bigint, operation>(a, b);
}

int nat_compare(vorpa_obj a, vorpa_obj b) {
    return number_compare<nat_view>(a, b);
}

// The quotient or the remainder of a division by a non-zero divisor.
vorpa_obj nat_divide(vorpa_obj a, vorpa_obj b, bool want_quotient) {
    BigInt a_scratch;
    BigInt b_scratch;
    BigInt result;
    // result is passed for the wanted part only, the pointer for the other part being null.
    bigint_divide_truncated(nat_view(a, a_scratch), nat_view(b, b_scratch),
                            want_quotient ? &result : nullptr, want_quotient ? nullptr : &result);
    return nat_object_from_bigint(std::move(result));
}

// a^exponent when it fits 64 bits.
bool small_pow(uint64_t base, uint32_t exponent, uint64_t& power) {
    // Square-and-multiply: 3^5 (exponent 101 in binary) takes power 3, base 9, base 81, then power
    // 243; any overflow returns false so the caller uses bigint_pow.
    power = 1;
    while (exponent > 0) {
        if ((exponent & 1) != 0 && __builtin_mul_overflow(power, base, &power)) return false;
        exponent >>= 1;
        // Squaring is skipped after the last bit, so a base of 2^32 to the power 1 is not refused
        // for a square it never needs.
        if (exponent > 0 && __builtin_mul_overflow(base, base, &base)) return false;
    }
    return true;
}

}  // namespace
}  // namespace vorpa::runtime

using namespace vorpa::runtime;

extern "C" vorpa_obj vorpa_nat_big_add(vorpa_obj a, vorpa_obj b) {
    return big_nat_operation<bigint_add>(a, b);
}

extern "C" vorpa_obj vorpa_nat_big_sub(vorpa_obj a, vorpa_obj b) {
    // Subtraction truncates at zero: a <= b gives 0.
    if (nat_compare(a, b) <= 0) return vorpa_box(0);
    return big_nat_operation<bigint_sub>(a, b);
}

extern "C" vorpa_obj vorpa_nat_big_mul(vorpa_obj a, vorpa_obj b) {
    return big_nat_operation<bigint_mul>(a, b);
}

extern "C" vorpa_obj vorpa_nat_big_div(vorpa_obj a, vorpa_obj b) {
    // x / 0 is 0, and below x % 0 is x, with a new reference to the borrowed a.
    if (is_zero(b)) return vorpa_box(0);
    return nat_divide(a, b, true);
}

extern "C" vorpa_obj vorpa_nat_big_mod(vorpa_obj a, vorpa_obj b) {
    if (is_zero(b)) {
        vorpa_inc(a);
        return a;
    }
    return nat_divide(a, b, false);
}

extern "C" vorpa_obj vorpa_nat_big_land(vorpa_obj a, vorpa_obj b) {
    return big_nat_operation<bigint_and>(a, b);
}

extern "C" vorpa_obj vorpa_nat_big_lor(vorpa_obj a, vorpa_obj b) {
    return big_nat_operation<bigint_or>(a, b);
}

extern "C" vorpa_obj vorpa_nat_big_lxor(vorpa_obj a, vorpa_obj b) {
    return big_nat_operation<bigint_xor>(a, b);
}

extern "C" vorpa_obj vorpa_nat_big_shiftr(vorpa_obj a, vorpa_obj b) {
    // No value has as many bits as a bignum shift count.
    if (!vorpa_is_scalar(b)) return vorpa_box(0);
    BigInt scratch;
    return nat_object_from_bigint(bigint_shift_right(nat_view(a, scratch), vorpa_unbox(b)));
}

extern "C" vorpa_obj vorpa_nat_big_log2(vorpa_obj a) {
    BigInt scratch;
    // The log2 of 0 is 0.
    return nat_object_from_u64(bigint_log2(nat_view(a, scratch)));
}

extern "C" vorpa_obj vorpa_nat_big_pred(vorpa_obj a) {
    return nat_big_pred(a);
}

extern "C" uint8_t vorpa_nat_big_eq(vorpa_obj a, vorpa_obj b) {
    return number_equal(a, b);
}

extern "C" uint8_t vorpa_nat_big_le(vorpa_obj a, vorpa_obj b) {
    return nat_compare(a, b) <= 0;
}

extern "C" uint8_t vorpa_nat_big_lt(vorpa_obj a, vorpa_obj b) {
    return nat_compare(a, b) < 0;
}

extern "C" vorpa_obj vorpa_lean_nat_shiftl(vorpa_obj a0, vorpa_obj a1) {
    // Zero is tested before the exponent, so 0 shifted by any amount, even a bignum one, is 0 with
    // no panic.
    if (is_zero(a0)) return vorpa_box(0);
    const uint32_t shift = exponent_to_u32(a1, "Nat.shiftl");
    if (vorpa_is_scalar(a0) && shift < 64) {
        const uint64_t a = vorpa_unbox(a0);
        // The shift stays in range when a < 2^(63 - shift): e.g. 3 << 61 fits below 2^63, while 3
        // << 62 takes the bignum path.
        if ((a >> (63 - shift)) == 0) return nat_object_from_u64(a << shift);
    }
    BigInt scratch;
    return nat_object_from_bigint(bigint_shift_left(nat_view(a0, scratch), shift));
}

extern "C" vorpa_obj vorpa_lean_nat_pow(vorpa_obj a0, vorpa_obj a1) {
    // The exponent is checked first, so even a base of 0 or 1 panics on an exponent of 2^32 or
    // more.
    const uint32_t exponent = exponent_to_u32(a1, "Nat.pow");
    uint64_t power;
    if (vorpa_is_scalar(a0) && small_pow(vorpa_unbox(a0), exponent, power)) {
        // A power of up to 2^64 - 1 can exceed a scalar; nat_object_from_u64 makes it a bignum
        // then.
        return nat_object_from_u64(power);
    }
    BigInt scratch;
    return nat_object_from_bigint(bigint_pow(nat_view(a0, scratch), exponent));
}

extern "C" vorpa_obj vorpa_lean_nat_gcd(vorpa_obj a0, vorpa_obj a1) {
    if (vorpa_is_scalar(a0) && vorpa_is_scalar(a1)) {
        // Two scalars use std::gcd, where gcd(0, 0) is 0.
        return vorpa_box(std::gcd(vorpa_unbox(a0), vorpa_unbox(a1)));
    }
    BigInt a_scratch;
    BigInt b_scratch;
    return nat_object_from_bigint(bigint_gcd(nat_view(a0, a_scratch), nat_view(a1, b_scratch)));
}
