#pragma once

// The values the event loop's primitives answer: IO results, the outcomes (Except values)
// their promises are resolved with, and promises the loop thread resolves. Every
// constructor built here counts one heartbeat of the calling thread.

#include <cstdint>

#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime::uv {

vorpa_obj counted_ctor(uint32_t tag, uint32_t fields, size_t scalar_size);

// The IO failure of an error number.
vorpa_obj io_error_result(int32_t code);
// The IO failure of a system errno.
vorpa_obj io_errno_result(int system_errno);

// Outcomes: tag 1 holding the value (consumed), tag 0 holding the IO.Error of `code`.
vorpa_obj outcome_ok(vorpa_obj value);
vorpa_obj outcome_error(int32_t code);
// Tag 1 holding `some value`, for a fresh value (consumed) that holds no object. Every object
// is marked shared as it is made: the value goes to the thread that waits for the promise, and
// a fresh graph needs no walk of vorpa_mark_mt to be marked.
vorpa_obj shared_outcome_some(vorpa_obj value);

// promise_new, marked shared because the loop thread resolves it, holding `references`
// references: set in its fresh count, where each increment of a shared object is an atomic
// add, which waits for every store before it to leave the core.
vorpa_obj new_shared_promise(int32_t references = 1);
// The promise of an operation that succeeded with unit before it returned. One persistent
// promise serves them all: resolved, it is never written again (a second resolution keeps the
// first value), so it is as good as a fresh one, and costs no allocation, no task record and
// no hold of the task manager's lock per operation.
vorpa_obj finished_unit_promise();
// Resolves the promise (borrowed) with `some outcome` (consumed).
void resolve_outcome(vorpa_obj promise, vorpa_obj outcome);
// Ok unit for 0, the failure of a negative error number otherwise.
void resolve_unit_promise(int32_t code, vorpa_obj promise);

}  // namespace vorpa::runtime::uv
