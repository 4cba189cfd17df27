// The loop's own primitives: its configuration and whether it has work pending.

#include <pthread.h>
#include <signal.h>

#include "runtime/io/io_result.h"
#include "runtime/uv/reactor.h"

namespace vorpa::runtime::uv {
namespace {

// Profilers' SIGPROF must not interrupt the loop's waits.
class BlockProfilingSignal final : public Completion {
  public:
    void complete() override {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPROF);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }
};

}  // namespace
}  // namespace vorpa::runtime::uv

using namespace vorpa::runtime;
using namespace vorpa::runtime::uv;

// The options: accumulate idle time (byte 0; the loop keeps no idle time), block SIGPROF
// (byte 1).
extern "C" vorpa_obj vorpa_lean_uv_event_loop_configure(vorpa_obj options) {
    const bool block_profiling = !vorpa_is_scalar(options) && vorpa_ctor_get_uint8(options, 1) != 0;
    if (block_profiling) event_loop().post(std::make_unique<BlockProfilingSignal>());
    return io_result_ok_unit();
}

extern "C" uint8_t vorpa_lean_uv_event_loop_alive(void) {
    Reactor* reactor = started_event_loop();
    return reactor != nullptr && reactor->alive() ? 1 : 0;
}
