#pragma once

// Closure application: exact (the code runs), partial (a bigger closure) and with surplus
// arguments (the code runs and its result is applied to the rest).

#include <cstddef>

#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {

// Applies `f` to the `n` values at `args`. Consumes f and the arguments; the result is owned.
// A scalar f is returned as it is, its arguments released.
vorpa_obj apply_n(vorpa_obj f, const vorpa_obj* args, size_t n);

// Calls closure code with `k` owned arguments: as k separate arguments up to
// VORPA_CLOSURE_MAX_ARGS, else as one pointer to them.
vorpa_obj call_closure_fn(void* fun, const vorpa_obj* args, size_t k);

}  // namespace vorpa::runtime
