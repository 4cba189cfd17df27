#include "runtime/tasks/promise.h"

#include "runtime/core/alloc.h"
#include "runtime/core/object.h"
#include "runtime/core/panic.h"
#include "runtime/core/thread_state.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/io/io_result.h"
#include "runtime/io/lean_panic.h"
#include "runtime/tasks/task_manager.h"
#include "runtime/tasks/thread.h"

namespace vorpa::runtime {
namespace {

TaskObject* promise_task(vorpa_obj promise) {
    return as_task(as<PromiseObject>(promise)->task);
}

}  // namespace

vorpa_obj promise_new() {
    if (task_manager() == nullptr) {
        lean_internal_panic(
            "`IO.Promise.new` called before the task manager is running; this typically "
            "happens when called (directly or transitively, e.g. via `IO.CancelToken.new`) "
            "from an `initialize` block. Construct lazily on first use instead.");
    }
    vorpa_obj task = new_pending_task();
    vorpa_obj promise = alloc_tagged_object(sizeof(PromiseObject), ObjectTag::Promise);
    as<PromiseObject>(promise)->task = task;
    return promise;
}

vorpa_obj promise_resolved(vorpa_obj value) {
    ++thread_state().heartbeats;
    vorpa_obj some = vorpa_alloc_ctor(1, 1, 0);
    vorpa_ctor_set(some, 0, value);
    vorpa_obj promise = alloc_tagged_object(sizeof(PromiseObject), ObjectTag::Promise);
    as<PromiseObject>(promise)->task = finished_task(some);
    return promise;
}

void resolve_promise_some(vorpa_obj value, vorpa_obj promise) {
    ++thread_state().heartbeats;
    // The value goes to other threads: marked shared first, its fresh `some` needs no walk
    // to be marked too.
    vorpa_mark_mt(value);
    vorpa_obj some = vorpa_alloc_ctor(1, 1, 0);
    vorpa_ctor_set(some, 0, value);
    store_rc(some, -1);
    resolve_task(reinterpret_cast<vorpa_obj>(promise_task(promise)), some);
}

bool promise_is_resolved(vorpa_obj promise) {
    return task_value(promise_task(promise)) != nullptr;
}

void prefetch_promise_task(vorpa_obj promise) {
    const TaskObject* task = promise_task(promise);
    __builtin_prefetch(task);
    // The end of the record that follows the task in its block, whose flags the resolution
    // reads.
    __builtin_prefetch(reinterpret_cast<const char*>(task + 1) + sizeof(TaskExecData) - 1);
}

}  // namespace vorpa::runtime

using namespace vorpa::runtime;

extern "C" vorpa_obj vorpa_lean_io_promise_new(void) {
    return io_result_ok(promise_new());
}

extern "C" vorpa_obj vorpa_lean_io_promise_resolve(vorpa_obj value, vorpa_obj promise) {
    resolve_promise_some(value, promise);
    return io_result_ok_unit();
}

extern "C" vorpa_obj vorpa_lean_io_promise_result_opt(vorpa_obj promise) {
    vorpa_obj task = as<PromiseObject>(promise)->task;
    vorpa_inc_ref(task);
    return task;
}

// Promise.result!: the value of `some`; a promise dropped unresolved blocks the caller for
// good after the panic, as there is no value to give.
extern "C" vorpa_obj vorpa_lean_option_get_or_block(vorpa_obj option) {
    if (!vorpa_is_scalar(option)) {
        vorpa_obj value = vorpa_ctor_get(option, 0);
        vorpa_inc(value);
        vorpa_dec(option);
        return value;
    }
    raise_lean_panic(
        "PANIC: Promise.result!: promise has been dropped without ever being resolved");
    block_forever();
}
