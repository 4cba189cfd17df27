// A program that waits for SIGINT on a signal handle, reports it, stops the handle and then
// waits to be ended by the next SIGINT. Driven by signal_test.py.

#include <unistd.h>

#include <cstdio>

#include "tests/runtime/uv/uv_test_support.h"

using namespace vorpa::runtime;
using namespace vorpa::runtime::uv::test;

int main() {
    vorpa::test::register_stub_exports();
    ensure_task_manager();
    vorpa_obj signal = ok_value_consumed(vorpa_lean_uv_signal_mk(2, 0));
    vorpa_obj promise = promise_of(vorpa_lean_uv_signal_next(signal));
    std::printf("ready %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    if (!wait_resolved(promise, std::chrono::seconds(10))) return 3;
    std::printf("got %zu\n", vorpa_unbox(outcome_of(promise)));
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_signal_stop(signal)));
    std::printf("stopped\n");
    std::fflush(stdout);
    sleep(10);
    std::printf("not ended\n");
    return 4;
}
