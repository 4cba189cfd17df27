// The C math functions that Lean's Float and Float32 operations call, under the runtime's
// names: the C library's own results, in both precisions.

#include <math.h>

#include "runtime/core/vorpa_api.h"

// Each use defines two C-linkage wrappers: vorpa_NAME on double calls the C library's NAME, and
// vorpa_NAMEf on float calls NAMEf, so VORPA_MATH_UNARY(sqrt) yields vorpa_sqrt and vorpa_sqrtf.
#define VORPA_MATH_UNARY(name)                   \
    extern "C" double vorpa_##name(double a0) {  \
        return ::name(a0);                       \
    }                                            \
    extern "C" float vorpa_##name##f(float a0) { \
        return ::name##f(a0);                    \
    }
// The two-argument form, so atan2 yields vorpa_atan2 and vorpa_atan2f.
#define VORPA_MATH_BINARY(name)                            \
    extern "C" double vorpa_##name(double a0, double a1) { \
        return ::name(a0, a1);                             \
    }                                                      \
    extern "C" float vorpa_##name##f(float a0, float a1) { \
        return ::name##f(a0, a1);                          \
    }

// Results for every input, NaN, infinities and out-of-domain values included, are what the C
// library returns; round rounds halfway cases away from zero, as C's round does.
VORPA_MATH_UNARY(acos)
VORPA_MATH_UNARY(acosh)
VORPA_MATH_UNARY(asin)
VORPA_MATH_UNARY(asinh)
VORPA_MATH_UNARY(atan)
VORPA_MATH_UNARY(atanh)
VORPA_MATH_UNARY(cbrt)
VORPA_MATH_UNARY(ceil)
VORPA_MATH_UNARY(cos)
VORPA_MATH_UNARY(cosh)
VORPA_MATH_UNARY(exp)
VORPA_MATH_UNARY(exp2)
VORPA_MATH_UNARY(fabs)
VORPA_MATH_UNARY(floor)
VORPA_MATH_UNARY(log)
VORPA_MATH_UNARY(log10)
VORPA_MATH_UNARY(log2)
VORPA_MATH_UNARY(round)
VORPA_MATH_UNARY(sin)
VORPA_MATH_UNARY(sinh)
VORPA_MATH_UNARY(sqrt)
VORPA_MATH_UNARY(tan)
VORPA_MATH_UNARY(tanh)
VORPA_MATH_BINARY(atan2)
VORPA_MATH_BINARY(pow)
