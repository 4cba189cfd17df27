// The Float and Float32 primitives without an inline path in vorpa.h: scaling by an Int and
// the split into mantissa and exponent. Both precisions share one body.

#include <cmath>

#include "runtime/core/vorpa_api.h"
#include "runtime/values/nat_int.h"

namespace vorpa::runtime {
namespace {

double scale_by_power_of_two(double x, int exponent) {
    return std::scalbn(x, exponent);
}

float scale_by_power_of_two(float x, int exponent) {
    return std::scalbn(x, exponent);
}

vorpa_obj box_floating(double x) {
    return vorpa_box_float(x);
}

vorpa_obj box_floating(float x) {
    return vorpa_box_float32(x);
}

// x * 2^i. A bignum i is beyond every exponent: it scales a non-zero x to an infinity (or
// keeps a NaN) when positive and gives 0 when negative.
template <typename Float>
Float scaleb(Float x, vorpa_obj i) {
    if (vorpa_is_scalar(i)) return scale_by_power_of_two(x, int_scalar_value(i));
    if (x == 0 || bignum_value(i).sign == BigSign::Negative) return 0;
    return x * static_cast<Float>(INFINITY);
}

// The pair (mantissa, exponent) with x = mantissa * 2^exponent and 0.5 <= |mantissa| < 1;
// the exponent of NaN and the infinities is 0.
template <typename Float>
vorpa_obj frexp_pair(Float x) {
    int exponent = 0;
    const Float mantissa = std::frexp(x, &exponent);
    if (!std::isfinite(x)) exponent = 0;
    vorpa_obj pair = vorpa_alloc_ctor(0, 2, 0);
    vorpa_ctor_set(pair, 0, box_floating(mantissa));
    vorpa_ctor_set(pair, 1, int_scalar(exponent));
    return pair;
}

}  // namespace
}  // namespace vorpa::runtime

using namespace vorpa::runtime;

extern "C" double vorpa_lean_float_scaleb(double a0, vorpa_obj a1) {
    return scaleb(a0, a1);
}

extern "C" float vorpa_lean_float32_scaleb(float a0, vorpa_obj a1) {
    return scaleb(a0, a1);
}

extern "C" vorpa_obj vorpa_lean_float_frexp(double a0) {
    return frexp_pair(a0);
}

extern "C" vorpa_obj vorpa_lean_float32_frexp(float a0) {
    return frexp_pair(a0);
}
