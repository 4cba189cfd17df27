#include "runtime/uv/outcome.h"

#include "runtime/core/object.h"
#include "runtime/core/thread_state.h"
#include "runtime/io/error_numbers.h"
#include "runtime/io/io_result.h"
#include "runtime/tasks/promise.h"
#include "runtime/tasks/task_manager.h"
#include "runtime/uv/address.h"

namespace vorpa::runtime::uv {

vorpa_obj counted_ctor(uint32_t tag, uint32_t fields, size_t scalar_size) {
    ++thread_state().heartbeats;
    return vorpa_alloc_ctor(tag, fields, scalar_size);
}

vorpa_obj io_error_result(int32_t code) {
    vorpa_obj error = io_error_from_uv(code, false, nullptr);
    ++thread_state().heartbeats;
    return io_result_error(error);
}

vorpa_obj io_errno_result(int system_errno) {
    return io_error_result(uv_code_from_errno(system_errno));
}

vorpa_obj outcome_ok(vorpa_obj value) {
    vorpa_obj outcome = counted_ctor(1, 1, 0);
    vorpa_ctor_set(outcome, 0, value);
    return outcome;
}

vorpa_obj shared_outcome_some(vorpa_obj value) {
    // Each object is fresh, with a count of 1, and holds only shared ones.
    store_rc(value, -1);
    vorpa_obj some = option_some(value);
    store_rc(some, -1);
    vorpa_obj outcome = outcome_ok(some);
    store_rc(outcome, -1);
    return outcome;
}

vorpa_obj outcome_error(int32_t code) {
    vorpa_obj outcome = counted_ctor(0, 1, 0);
    vorpa_ctor_set(outcome, 0, io_error_from_uv(code, false, nullptr));
    return outcome;
}

vorpa_obj new_shared_promise(int32_t references) {
    vorpa_obj promise = promise_new();
    // Its task is made shared already, so marking the fresh promise is setting its own count,
    // without the walk of vorpa_mark_mt. Shared counts grow downward.
    store_rc(promise, -references);
    return promise;
}

vorpa_obj finished_unit_promise() {
    // Without a manager a promise stops the program, as new_shared_promise does.
    if (task_manager() == nullptr) return new_shared_promise();
    static const vorpa_obj promise = [] {
        vorpa_obj made = promise_resolved(outcome_ok(vorpa_box(0)));
        vorpa_mark_persistent(made);
        return made;
    }();
    return promise;
}

void resolve_outcome(vorpa_obj promise, vorpa_obj outcome) {
    resolve_promise_some(outcome, promise);
}

void resolve_unit_promise(int32_t code, vorpa_obj promise) {
    resolve_outcome(promise, code == 0 ? outcome_ok(vorpa_box(0)) : outcome_error(code));
}

}  // namespace vorpa::runtime::uv
