#pragma once

// Reading Nat and Int objects as big integers without copying them, for the primitives'
// slow paths: a bignum's own integer, or a scalar's value held in a caller's scratch BigInt
// (one inline digit, nothing to free).

#include "runtime/values/bigint_arith.h"
#include "runtime/values/nat_int.h"

namespace vorpa::runtime {

inline const BigInt& nat_view(vorpa_obj o, BigInt& scratch) {
    if (!vorpa_is_scalar(o)) return bignum_value(o);
    scratch = bigint_from_u64(vorpa_unbox(o));
    return scratch;
}

inline const BigInt& int_view(vorpa_obj o, BigInt& scratch) {
    if (!vorpa_is_scalar(o)) return bignum_value(o);
    scratch = int_to_bigint(o);
    return scratch;
}

// Zero is the scalar 0 in both types.
inline bool is_zero(vorpa_obj n) {
    return n == vorpa_box(0);
}

using NumberView = const BigInt& (*)(vorpa_obj, BigInt&);

// A binary operation of two Nats or two Ints (borrowed), its result made canonical by
// `to_object`.
template <NumberView view, vorpa_obj (*to_object)(BigInt&&),
          BigInt (*operation)(const BigInt&, const BigInt&)>
vorpa_obj big_number_operation(vorpa_obj a, vorpa_obj b) {
    BigInt a_scratch;
    BigInt b_scratch;
    return to_object(operation(view(a, a_scratch), view(b, b_scratch)));
}

// -1, 0 or 1 as a is below, equal to or above b.
template <NumberView view>
int number_compare(vorpa_obj a, vorpa_obj b) {
    BigInt a_scratch;
    BigInt b_scratch;
    return bigint_compare(view(a, a_scratch), view(b, b_scratch));
}

}  // namespace vorpa::runtime
