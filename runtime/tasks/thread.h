#pragma once

// The runtime's own threads (task workers, dedicated task threads, the event loop): named,
// with a chosen stack size, on the platform's threads. Also the per-thread runtime id that
// the recursive Lean mutex records as its owner.

#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace vorpa::runtime {

struct ThreadStart {
    const char* name;   // the OS keeps at most 15 bytes of it
    size_t stack_size;  // bytes; 0 for the platform's default
    void (*body)(void* context);
    void* context;
};

// Starts a thread running body(context). Returns 0 and the thread in `thread`, or the system
// error number; the thread is joinable, so the caller joins or detaches it.
int start_thread(const ThreadStart& start, pthread_t* thread);

// As start_thread, for a thread nobody waits for.
int start_detached_thread(const ThreadStart& start);

// The system's text of an error number from start_thread.
const char* thread_error_text(int error);

// A number that identifies the calling thread among all threads the process ever ran; never
// 0, so 0 can stand for "no thread".
uint64_t current_thread_id();

// The number of processors the process may run on (its CPU affinity); 1 when unknown.
uint32_t hardware_concurrency();

// Blocks the calling thread for good: what waits for a value that can no longer come.
[[noreturn]] void block_forever();

}  // namespace vorpa::runtime
