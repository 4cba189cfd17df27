/*
 * Starts named threads, with an optional stack size and joinable or detached, by handing each a
 * heap record that the new thread reads, frees and then runs the body from. It also gives each
 * thread a numeric id on first use, counts the CPUs the process may run on, and blocks a thread
 * for good.
 */
#include "runtime/tasks/thread.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

#include "runtime/core/panic.h"
#include "runtime/core/stack_overflow.h"

namespace vorpa::runtime {
namespace {

// Longest name the OS keeps for a thread, without the NUL.
constexpr size_t kOsThreadNameBytes = 15;

struct ThreadLaunch {
    ThreadStart start;
    // Zeroed at creation, so a name of 15 bytes or more is cut short and still ends in NUL.
    char os_name[kOsThreadNameBytes + 1];
};

void* thread_entry(void* argument) {
    ThreadLaunch* launch = static_cast<ThreadLaunch*>(argument);
    pthread_setname_np(pthread_self(), launch->os_name);
    watch_stack_overflow();
    // Copied out before the record is deleted; the body runs from this copy.
    const ThreadStart start = launch->start;
    delete launch;
    start.body(start.context);
    return nullptr;
}

int launch_thread(const ThreadStart& start, pthread_t* thread, bool detached) {
    ThreadLaunch* launch = new (std::nothrow) ThreadLaunch{start, {}};
    if (launch == nullptr) fatal_allocation_failure();
    std::strncpy(launch->os_name, start.name, kOsThreadNameBytes);

    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error != 0) {
        delete launch;
        return error;
    }
    if (start.stack_size != 0) error = pthread_attr_setstacksize(&attributes, start.stack_size);
    if (error == 0 && detached) {
        error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    }
    pthread_t started;
    if (error == 0) error = pthread_create(&started, &attributes, thread_entry, launch);
    pthread_attr_destroy(&attributes);
    // No thread started, so the record is still the caller's to free; after success only the new
    // thread frees it.
    if (error != 0) {
        delete launch;
        return error;
    }
    if (thread != nullptr) *thread = started;
    return 0;
}

std::atomic<uint64_t> next_thread_id{1};
thread_local uint64_t this_thread_id = 0;

}  // namespace

int start_thread(const ThreadStart& start, pthread_t* thread) {
    return launch_thread(start, thread, false);
}

int start_detached_thread(const ThreadStart& start) {
    return launch_thread(start, nullptr, true);
}

const char* thread_error_text(int error) {
    return std::strerror(error);
}

uint64_t current_thread_id() {
    // 0 means no id yet: ids start at 1, each thread takes the next one, and none is reused.
    if (this_thread_id == 0) {
        this_thread_id = next_thread_id.fetch_add(1, std::memory_order_relaxed);
    }
    return this_thread_id;
}

uint32_t hardware_concurrency() {
    cpu_set_t cpus;
    // A failed affinity query or an empty set counts as one CPU.
    if (sched_getaffinity(0, sizeof(cpus), &cpus) != 0) return 1;
    const int count = CPU_COUNT(&cpus);
    return count > 0 ? static_cast<uint32_t>(count) : 1;
}

void block_forever() {
    // pause returns after a signal handler runs, hence the loop.
    for (;;)
        pause();
}

}  // namespace vorpa::runtime
