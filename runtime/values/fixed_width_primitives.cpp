// The slow paths of the fixed-width conversions from Nat and Int in vorpa.h: a bignum read
// modulo 2^64, which every narrower width then truncates.

#include "runtime/core/vorpa_api.h"
#include "runtime/values/nat_int.h"

using namespace vorpa::runtime;

extern "C" uint64_t vorpa_big_low_bits(vorpa_obj a) {
    return static_cast<uint64_t>(bignum_low_bits(bignum_value(a)));
}

extern "C" uint64_t vorpa_big_low_bits_release(vorpa_obj a) {
    const uint64_t bits = vorpa_big_low_bits(a);
    vorpa_dec(a);
    return bits;
}
