#pragma once

// Promises (IO.Promise): a promise object holds a task without a closure that is finished
// from outside. Its value is Lean's Option: `some v` once resolved with v, `none` when the
// promise was released unresolved. The event loop answers its operations with promises.

#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {

// A new unresolved promise; needs the task manager.
vorpa_obj promise_new();

// A promise resolved with `some value` (value consumed) from the start, single-threaded; its
// task is finished and has no record, so it needs no task manager.
vorpa_obj promise_resolved(vorpa_obj value);

// Resolves the promise (borrowed) with `some value` (consumed); a second resolution keeps
// the first value.
void resolve_promise_some(vorpa_obj value, vorpa_obj promise);

bool promise_is_resolved(vorpa_obj promise /* borrowed */);

// A hint: fetches the task of the promise (borrowed, alive), which resolving it reaches.
void prefetch_promise_task(vorpa_obj promise);

}  // namespace vorpa::runtime
