// Lean's primitives on objects as such: name equality, keeping values alive, marking them
// shared or persistent, and the debugging helpers that print through the program's standard error.

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "runtime/core/object.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/io/io_result.h"
#include "runtime/io/lean_panic.h"
#include "runtime/values/string.h"

using namespace vorpa::runtime;

namespace {

// A Name is anonymous (a scalar), or a constructor of tag 1 (string component) or 2 (number
// component) with the prefix and the component as its fields and its hash as the u64 after
// them.
uint64_t name_hash(vorpa_obj n) {
    return vorpa_ctor_get_uint64(n, 2 * sizeof(vorpa_obj));
}

bool components_equal(vorpa_obj a, vorpa_obj b) {
    const vorpa_obj x = vorpa_ctor_get(a, 1);
    const vorpa_obj y = vorpa_ctor_get(b, 1);
    if (vorpa_ptr_tag(a) == 1) return vorpa_lean_string_dec_eq(x, y);
    return vorpa_lean_nat_dec_eq(x, y);
}

void eprint_string(vorpa_obj s) {
    eprintln_via_export(std::string_view(string_data(s), vorpa_string_byte_size(s)));
}

}  // namespace

extern "C" uint8_t vorpa_lean_name_eq(vorpa_obj a0, vorpa_obj a1) {
    for (;;) {
        if (a0 == a1) return 1;
        if (vorpa_is_scalar(a0) || vorpa_is_scalar(a1)) return 0;
        if (name_hash(a0) != name_hash(a1) || vorpa_ptr_tag(a0) != vorpa_ptr_tag(a1) ||
            !components_equal(a0, a1)) {
            return 0;
        }
        a0 = vorpa_ctor_get(a0, 0);
        a1 = vorpa_ctor_get(a1, 0);
    }
}

// Keeps its argument alive for good: its reference is never released.
extern "C" vorpa_obj vorpa_lean_runtime_forget(vorpa_obj) {
    return io_result_ok(vorpa_box(0));
}

// Keeps its argument alive until this call, which the caller's borrowed reference does.
extern "C" vorpa_obj vorpa_lean_runtime_hold(vorpa_obj) {
    return io_result_ok(vorpa_box(0));
}

// Runtime.markMultiThreaded and Runtime.markPersistent are BaseIO actions.
extern "C" vorpa_obj vorpa_lean_runtime_mark_multi_threaded(vorpa_obj o) {
    vorpa_mark_mt(o);
    return io_result_ok(o);
}

extern "C" vorpa_obj vorpa_lean_runtime_mark_persistent(vorpa_obj o) {
    vorpa_mark_persistent(o);
    return io_result_ok(o);
}

extern "C" vorpa_obj vorpa_lean_void_mk(vorpa_obj a0) {
    vorpa_dec(a0);
    return vorpa_box(0);
}

extern "C" vorpa_obj vorpa_lean_dbg_trace(vorpa_obj a0, vorpa_obj a1) {
    eprint_string(a0);
    vorpa_dec(a0);
    return vorpa_apply_1(a1, vorpa_box(0));
}

extern "C" vorpa_obj vorpa_lean_dbg_sleep(uint32_t a0, vorpa_obj a1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(a0));
    return vorpa_apply_1(a1, vorpa_box(0));
}

// Persistent values, which are never counted, are not reported.
extern "C" vorpa_obj vorpa_lean_dbg_trace_if_shared(vorpa_obj a0, vorpa_obj a1) {
    if (!vorpa_is_scalar(a1) && vorpa_get_rc(a1) != 0 && !vorpa_is_exclusive(a1)) {
        eprintln_via_export("shared RC " + copy_string_bytes(a0));
    }
    return a1;
}

extern "C" vorpa_obj vorpa_lean_dbg_stack_trace(vorpa_obj a0) {
    const std::string trace = render_backtrace();
    for (std::string_view line : report_lines(trace))
        eprintln_via_export(line);
    return vorpa_apply_1(a0, vorpa_box(0));
}
