// The Lean primitives on Int objects beyond the scalar fast paths of vorpa.h: the bignum
// operands and results, and the conversions between Nat and Int. Every result is canonical,
// and big values go through the big-integer interface.

#include <utility>

#include "runtime/core/vorpa_api.h"
#include "runtime/values/bigint_arith.h"
#include "runtime/values/nat_int.h"
#include "runtime/values/number_views.h"

namespace vorpa::runtime {
namespace {

// Borrows both Ints, views them without copying a bignum, and canonicalizes the new result, so a
// sum that lands back in scalar range comes back as a scalar.
template <BigInt (*operation)(const BigInt&, const BigInt&)>
vorpa_obj big_int_operation(vorpa_obj a, vorpa_obj b) {
    return big_number_operation<int_view, int_object_from_bigint, operation>(a, b);
}

int int_compare(vorpa_obj a, vorpa_obj b) {
    return number_compare<int_view>(a, b);
}

// Division of a by a non-zero b, rounding toward zero or, when `euclidean`, so that the
// remainder is never negative; gives the quotient or the remainder.
vorpa_obj int_divide(vorpa_obj a, vorpa_obj b, bool euclidean, bool want_quotient) {
    // The scratch values must outlive x and y, which refer to them when an operand is a scalar.
    BigInt a_scratch;
    BigInt b_scratch;
    const BigInt& x = int_view(a, a_scratch);
    const BigInt& y = int_view(b, b_scratch);
    BigInt quotient;
    BigInt remainder;
    bigint_divide_truncated(x, y, &quotient, &remainder);
    // Example: a = -7, b = 2 truncates to quotient -3, remainder -1, adjusted to -4 and 1; with b
    // = -2 it truncates to 3 and -1 and becomes 4 and 1, since 4 * -2 + 1 = -7.
    if (euclidean && remainder.sign == BigSign::Negative) {
        // Move the remainder up by |y| and the quotient one step toward -y.
        const BigInt one = bigint_from_u64(1);
        BigInt adjusted_quotient =
            y.sign == BigSign::Positive ? bigint_sub(quotient, one) : bigint_add(quotient, one);
        BigInt adjusted_remainder =
            y.sign == BigSign::Positive ? bigint_add(remainder, y) : bigint_sub(remainder, y);
        // The adjusted values are new BigInts, so the truncated ones are freed before being
        // overwritten.
        free_bigint(quotient);
        free_bigint(remainder);
        quotient = adjusted_quotient;
        remainder = adjusted_remainder;
    }
    // Only the returned half is handed over; the other is freed here.
    if (want_quotient) {
        free_bigint(remainder);
        return int_object_from_bigint(std::move(quotient));
    }
    free_bigint(quotient);
    return int_object_from_bigint(std::move(remainder));
}

// A zero keeps the sign Zero, so negating 0 still canonicalizes to the scalar 0.
BigInt negated_copy(const BigInt& value) {
    BigInt copy = copy_bigint(value);
    if (copy.sign != BigSign::Zero) {
        copy.sign = copy.sign == BigSign::Negative ? BigSign::Positive : BigSign::Negative;
    }
    return copy;
}

}  // namespace
}  // namespace vorpa::runtime

using namespace vorpa::runtime;

extern "C" vorpa_obj vorpa_int_big_add(vorpa_obj a, vorpa_obj b) {
    return big_int_operation<bigint_add>(a, b);
}

extern "C" vorpa_obj vorpa_int_big_sub(vorpa_obj a, vorpa_obj b) {
    return big_int_operation<bigint_sub>(a, b);
}

extern "C" vorpa_obj vorpa_int_big_mul(vorpa_obj a, vorpa_obj b) {
    return big_int_operation<bigint_mul>(a, b);
}

extern "C" vorpa_obj vorpa_int_big_div(vorpa_obj a, vorpa_obj b) {
    // x / 0 is 0, decided before any division.
    if (is_zero(b)) return vorpa_box(0);
    return int_divide(a, b, false, true);
}

extern "C" vorpa_obj vorpa_int_big_mod(vorpa_obj a, vorpa_obj b) {
    // x % 0 is x; a is borrowed, so the result takes a new reference to it.
    if (is_zero(b)) {
        vorpa_inc(a);
        return a;
    }
    return int_divide(a, b, false, false);
}

extern "C" vorpa_obj vorpa_int_big_ediv(vorpa_obj a, vorpa_obj b) {
    if (is_zero(b)) return vorpa_box(0);
    return int_divide(a, b, true, true);
}

extern "C" vorpa_obj vorpa_int_big_emod(vorpa_obj a, vorpa_obj b) {
    if (is_zero(b)) {
        vorpa_inc(a);
        return a;
    }
    return int_divide(a, b, true, false);
}

extern "C" vorpa_obj vorpa_int_big_neg(vorpa_obj a) {
    BigInt scratch;
    // Example on a 64-bit word: negating the scalar -2^31 gives 2^31, which is above kMaxIntScalar
    // and so becomes a bignum.
    return int_object_from_bigint(negated_copy(int_view(a, scratch)));
}

extern "C" uint8_t vorpa_int_big_le(vorpa_obj a, vorpa_obj b) {
    return int_compare(a, b) <= 0;
}

extern "C" uint8_t vorpa_int_big_lt(vorpa_obj a, vorpa_obj b) {
    return int_compare(a, b) < 0;
}

extern "C" uint8_t vorpa_int_big_nonneg(vorpa_obj a) {
    BigInt scratch;
    return int_view(a, scratch).sign != BigSign::Negative;
}

extern "C" vorpa_obj vorpa_int64_to_int_big(int64_t v) {
    // The magnitude is negated in unsigned arithmetic, so INT64_MIN gives 2^63 without signed
    // overflow.
    const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return int_object_from_bigint(
        make_bigint(v < 0 ? BigSign::Negative : BigSign::Positive, &magnitude, 1));
}

extern "C" vorpa_obj vorpa_lean_nat_to_int(vorpa_obj a0) {
    // Nat scalars up to kMaxIntScalar have an Int scalar of the same value; larger ones, such as
    // 2^31 on a 64-bit word, take the bignum path.
    if (vorpa_is_scalar(a0) && vorpa_unbox(a0) <= static_cast<size_t>(kMaxIntScalar)) {
        return int_scalar(static_cast<int32_t>(vorpa_unbox(a0)));
    }
    vorpa_obj result = int_object_from_bigint(nat_to_bigint(a0));
    // The value was copied out, so releasing the consumed argument cannot touch it.
    vorpa_dec(a0);
    return result;
}

extern "C" vorpa_obj vorpa_lean_nat_abs(vorpa_obj a0) {
    if (vorpa_is_scalar(a0)) {
        // The negation is done in int64_t, so -2^31 gives 2^31, which still fits a Nat scalar.
        const int64_t v = int_scalar_value(a0);
        return vorpa_box(static_cast<size_t>(v < 0 ? -v : v));
    }
    // The copy keeps its sign byte, but nat_object_from_biguint sets the sign from the digits
    // alone.
    BigInt magnitude = copy_bigint(bignum_value(a0));
    return nat_object_from_biguint(magnitude);
}

extern "C" vorpa_obj vorpa_lean_int_neg_succ_of_nat(vorpa_obj a0) {
    // negSucc n is -(n + 1): n = 0 gives -1, and n = 2^31 - 1 on a 64-bit word gives -2^31, still
    // a scalar.
    BigInt value = nat_to_bigint(a0);
    vorpa_dec(a0);
    const BigInt one = bigint_from_u64(1);
    BigInt successor = bigint_add(value, one);
    free_bigint(value);
    BigInt negated = negated_copy(successor);
    free_bigint(successor);
    return int_object_from_bigint(std::move(negated));
}
