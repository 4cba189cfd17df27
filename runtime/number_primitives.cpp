// The Lean primitives on Nat and Int objects that the runtime defines so far: equality,
// addition and multiplication. Scalars take a fast path; anything larger goes through the
// big-integer interface and comes back canonical.

#include "runtime/bigint_arith.h"
#include "runtime/nat_int.h"
#include "runtime/vorpa_api.h"

namespace vorpa::runtime {
namespace {

// A Nat's value without a copy: a bignum's own integer, or a scalar's value held in
// `scratch` (one inline digit, nothing to free).
const BigInt& nat_view(vorpa_obj o, BigInt& scratch) {
    if (!vorpa_is_scalar(o)) return bignum_value(o);
    scratch = bigint_from_u64(vorpa_unbox(o));
    return scratch;
}

template <BigInt (*operation)(const BigInt&, const BigInt&)>
vorpa_obj big_nat_operation(vorpa_obj a, vorpa_obj b) {
    BigInt a_scratch;
    BigInt b_scratch;
    return nat_object_from_bigint(operation(nat_view(a, a_scratch), nat_view(b, b_scratch)));
}

}  // namespace
}  // namespace vorpa::runtime

using namespace vorpa::runtime;

extern "C" uint8_t vorpa_lean_nat_dec_eq(vorpa_obj a0, vorpa_obj a1) {
    return number_equal(a0, a1);
}

extern "C" uint8_t vorpa_lean_int_dec_eq(vorpa_obj a0, vorpa_obj a1) {
    return number_equal(a0, a1);
}

extern "C" vorpa_obj vorpa_lean_nat_add(vorpa_obj a0, vorpa_obj a1) {
    if (VORPA_LIKELY(vorpa_is_scalar(a0) && vorpa_is_scalar(a1))) {
        // Two scalars below 2^63 cannot overflow 64 bits.
        return nat_object_from_u64(uint64_t{vorpa_unbox(a0)} + vorpa_unbox(a1));
    }
    return big_nat_operation<bigint_add>(a0, a1);
}

extern "C" vorpa_obj vorpa_lean_nat_mul(vorpa_obj a0, vorpa_obj a1) {
    if (VORPA_LIKELY(vorpa_is_scalar(a0) && vorpa_is_scalar(a1))) {
        uint64_t product;
        if (!__builtin_mul_overflow(uint64_t{vorpa_unbox(a0)}, uint64_t{vorpa_unbox(a1)},
                                    &product)) {
            return nat_object_from_u64(product);
        }
    }
    return big_nat_operation<bigint_mul>(a0, a1);
}
