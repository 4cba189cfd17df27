// tasks/thread.h on wasm32-wasip1, which has no threads: no thread can be started, the one
// thread there is has id 1, and blocking for good runs what can still run, then ends the
// program (see task_manager.cpp).

#include "runtime/tasks/thread.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>

namespace vorpa::runtime {

int start_thread(const ThreadStart&, pthread_t*) {
    return ENOSYS;
}

int start_detached_thread(const ThreadStart&) {
    return ENOSYS;
}

const char* thread_error_text(int error) {
    return std::strerror(error);
}

uint64_t current_thread_id() {
    return 1;
}

uint32_t hardware_concurrency() {
    return 1;
}

void block_forever() {
    for (;;)
        vorpa_wasi_wait();
}

}  // namespace vorpa::runtime
