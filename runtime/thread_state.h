#pragma once

#include <cstdint>

#include "runtime/vorpa_api.h"

namespace vorpa::runtime {

// The per-thread runtime state.
struct ThreadState {
    uint64_t heartbeats = 0;  // counted object allocations on this thread
};

// The task whose closure this thread is running; set and read only by the task manager.
struct CurrentTask {
    vorpa_obj task = nullptr;
};

// The calling thread's records, made on first use and freed when the thread ends.
ThreadState& thread_state();
CurrentTask& current_task();

}  // namespace vorpa::runtime
