// The library's own copies of the number primitives whose bodies vorpa.h carries for
// inlining: the same bodies, compiled here as ordinary external definitions, serve every call
// that a compiler does not inline (and every compiler without GNU extern inline).

#define VORPA_NUMBER_FAST_PATHS_OUT_OF_LINE
#include "runtime/core/vorpa_api.h"
