// Clocks and measured actions: the monotonic clock, the wall clock, IO.timeit and
// IO.allocprof.

#include "runtime/io/clock.h"

#include <time.h>

#include <cstdio>
#include <string>

#include "runtime/core/thread_state.h"
#include "runtime/io/io_result.h"
#include "runtime/io/time_values.h"
#include "runtime/values/nat_int.h"
#include "runtime/values/string.h"

namespace vorpa::runtime {

uint64_t mono_nanos_now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

std::string timing_text(std::string_view message, double milliseconds) {
    const bool seconds = milliseconds >= 1000.0;
    char figure[32];
    std::snprintf(figure, sizeof(figure), "%.3g%s", seconds ? milliseconds / 1000.0 : milliseconds,
                  seconds ? "s" : "ms");
    return std::string(message) + " " + figure;
}

}  // namespace vorpa::runtime

using namespace vorpa::runtime;

namespace {

// Runs an IO action (consumed) and answers its IO result.
vorpa_obj run_io_action(vorpa_obj action) {
    return vorpa_apply_1(action, vorpa_box(0));
}

}  // namespace

extern "C" vorpa_obj vorpa_lean_io_mono_nanos_now(void) {
    return io_result_ok(nat_object_from_u64(mono_nanos_now()));
}

extern "C" vorpa_obj vorpa_lean_io_mono_ms_now(void) {
    return io_result_ok(nat_object_from_u64(mono_nanos_now() / 1'000'000u));
}

// The wall clock as seconds since 1970 and nanoseconds, two Ints.
extern "C" vorpa_obj vorpa_lean_get_current_time(void) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    vorpa_obj time = vorpa_alloc_ctor(0, 2, 0);
    vorpa_ctor_set(time, 0, int_from_i64(now.tv_sec));
    vorpa_ctor_set(time, 1, int_from_i64(now.tv_nsec));
    return io_result_ok(time);
}

extern "C" vorpa_obj vorpa_lean_io_timeit(vorpa_obj message, vorpa_obj action) {
    const uint64_t start = mono_nanos_now();
    vorpa_obj result = run_io_action(action);
    const double milliseconds = static_cast<double>(mono_nanos_now() - start) / 1e6;
    eprintln_via_export(timing_text(copy_string_bytes(message), milliseconds));
    return result;
}

// "{message} {n} heartbeats": the allocations the action made on this thread.
extern "C" vorpa_obj vorpa_lean_io_allocprof(vorpa_obj message, vorpa_obj action) {
    const uint64_t before = thread_state().heartbeats;
    vorpa_obj result = run_io_action(action);
    const uint64_t made = thread_state().heartbeats - before;
    eprintln_via_export(copy_string_bytes(message) + " " + std::to_string(made) + " heartbeats");
    return result;
}
