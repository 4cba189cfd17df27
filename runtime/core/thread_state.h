#pragma once

#include <cstdint>

#include "runtime/core/thread_local_record.h"
#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {

// The per-thread runtime state.
struct ThreadState {
    uint64_t heartbeats = 0;  // counted object allocations on this thread
};

// The task whose closure this thread is running; set and read only by the task manager.
struct CurrentTask {
    vorpa_obj task = nullptr;
};

// The calling thread's records, made on first use and freed when the thread ends. After the
// first use, reaching one is a load of the thread's slot.
inline ThreadState& thread_state() {
    return ThreadLocalRecord<ThreadState>::get();
}

inline CurrentTask& current_task() {
    return ThreadLocalRecord<CurrentTask>::get();
}

}  // namespace vorpa::runtime
