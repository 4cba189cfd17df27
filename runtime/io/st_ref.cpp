// ST.Ref: a cell holding one value. A reference owned by one thread is read and written
// plainly. A shared one is read and written atomically: a reader takes the value out
// (leaving null), adds its reference and puts the value back, so a writer never releases a
// value that a reader is about to count; writers wait while the cell is empty.

#include <sched.h>

#include "runtime/core/constructors.h"
#include "runtime/core/object.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/io/io_result.h"

using namespace vorpa::runtime;

namespace {

vorpa_obj* cell(vorpa_obj ref) {
    return &as<RefObject>(ref)->value;
}

bool is_shared(vorpa_obj ref) {
    return vorpa_get_rc(ref) <= 0;
}

// Takes the value out of a shared cell, waiting while another thread holds it.
vorpa_obj take_shared(vorpa_obj ref) {
    for (;;) {
        vorpa_obj v = __atomic_exchange_n(cell(ref), nullptr, __ATOMIC_ACQUIRE);
        if (v != nullptr) return v;
        sched_yield();
    }
}

// Replaces the value of a shared cell by `v`, returning the old one, once no reader holds it.
vorpa_obj exchange_shared(vorpa_obj ref, vorpa_obj v) {
    vorpa_mark_mt(v);
    for (;;) {
        vorpa_obj old = __atomic_load_n(cell(ref), __ATOMIC_ACQUIRE);
        if (old != nullptr && __atomic_compare_exchange_n(cell(ref), &old, v, false,
                                                          __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
            return old;
        }
        sched_yield();
    }
}

// The value of the reference (borrowed), with one new reference for the caller.
vorpa_obj read(vorpa_obj ref) {
    if (!is_shared(ref)) {
        vorpa_obj v = *cell(ref);
        vorpa_inc(v);
        return v;
    }
    vorpa_obj v = take_shared(ref);
    vorpa_inc(v);
    __atomic_store_n(cell(ref), v, __ATOMIC_RELEASE);
    return v;
}

// Stores `v` (consumed) and returns the old value with the cell's reference to it.
vorpa_obj exchange(vorpa_obj ref, vorpa_obj v) {
    if (!is_shared(ref)) {
        vorpa_obj old = *cell(ref);
        *cell(ref) = v;
        return old;
    }
    return exchange_shared(ref, v);
}

}  // namespace

extern "C" vorpa_obj vorpa_lean_st_mk_ref(vorpa_obj a0) {
    return io_result_ok(mk_ref(a0));
}

extern "C" vorpa_obj vorpa_lean_st_ref_get(vorpa_obj a0) {
    return io_result_ok(read(a0));
}

extern "C" vorpa_obj vorpa_lean_st_ref_take(vorpa_obj a0) {
    return io_result_ok(exchange(a0, vorpa_box(0)));
}

extern "C" vorpa_obj vorpa_lean_st_ref_set(vorpa_obj a0, vorpa_obj a1) {
    vorpa_dec(exchange(a0, a1));
    return io_result_ok(vorpa_box(0));
}

extern "C" vorpa_obj vorpa_lean_st_ref_swap(vorpa_obj a0, vorpa_obj a1) {
    return io_result_ok(exchange(a0, a1));
}

extern "C" uint8_t vorpa_lean_st_ref_ptr_eq(vorpa_obj a0, vorpa_obj a1) {
    vorpa_obj v0 = read(a0);
    vorpa_obj v1 = read(a1);
    const bool same = v0 == v1;
    vorpa_dec(v0);
    vorpa_dec(v1);
    return same;
}
