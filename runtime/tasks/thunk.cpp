// Thunks: a closure evaluated once, by whichever thread forces it first.

#include <sched.h>

#include "runtime/core/constructors.h"
#include "runtime/core/object.h"
#include "runtime/core/panic.h"
#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {
namespace {

// The thunk's value, borrowed. No lock: taking the closure elects the one thread that
// evaluates it; the others yield until the value is published.
vorpa_obj thunk_force(vorpa_obj o) {
    ThunkObject* thunk = as<ThunkObject>(o);
    if (vorpa_obj value = __atomic_load_n(&thunk->value, __ATOMIC_ACQUIRE)) return value;
    vorpa_obj closure = __atomic_exchange_n(&thunk->closure, nullptr, __ATOMIC_ACQ_REL);
    if (closure != nullptr) {
        vorpa_obj value = vorpa_apply_1(closure, vorpa_box(0));
        if (value == nullptr) lean_internal_panic("thunk closure returned no value");
        vorpa_mark_mt(value);
        __atomic_store_n(&thunk->value, value, __ATOMIC_RELEASE);
        return value;
    }
    for (;;) {
        if (vorpa_obj value = __atomic_load_n(&thunk->value, __ATOMIC_ACQUIRE)) return value;
        sched_yield();
    }
}

}  // namespace
}  // namespace vorpa::runtime

using namespace vorpa::runtime;

extern "C" vorpa_obj vorpa_lean_mk_thunk(vorpa_obj closure) {
    return alloc_thunk(nullptr, closure);
}

extern "C" vorpa_obj vorpa_lean_thunk_pure(vorpa_obj value) {
    return alloc_thunk(value, nullptr);
}

extern "C" vorpa_obj vorpa_lean_thunk_get_own(vorpa_obj thunk) {
    vorpa_obj value = thunk_force(thunk);
    vorpa_inc(value);
    return value;
}
