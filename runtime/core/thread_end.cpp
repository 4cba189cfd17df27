#include "runtime/core/thread_end.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "runtime/core/panic.h"

namespace vorpa::runtime {
namespace {

constexpr size_t kMaxHooks = 16;
// Cleanups run in one round of the system's destructors at most this many times each, on
// average: a cleanup may reach state that an earlier one freed and arm its hook again, but
// no cycle of them may keep the thread from ending.
constexpr size_t kRunsPerHook = 4;

std::atomic<size_t> hook_count{0};
ThreadEndHook::Cleanup cleanups[kMaxHooks];
ThreadEndHook::Order orders[kMaxHooks];
__thread void* armed[kMaxHooks];  // by hook, the value of each armed one

// The armed hook that runs next: one of the state, else the allocator's; kMaxHooks for none.
size_t next_armed(size_t count) {
    size_t allocator = kMaxHooks;
    for (size_t id = 0; id < count; ++id) {
        if (armed[id] == nullptr) continue;
        if (orders[id] == ThreadEndHook::Order::state) return id;
        allocator = id;
    }
    return allocator;
}

// The destructor of the runtime's key. What is armed after it gave up has set the key again,
// so the system runs it in its next round.
void run_cleanups(void*) {
    const size_t count = std::min(hook_count.load(std::memory_order_acquire), kMaxHooks);
    for (size_t runs = 0; runs < kRunsPerHook * count; ++runs) {
        const size_t id = next_armed(count);
        if (id == kMaxHooks) return;
        void* value = armed[id];
        armed[id] = nullptr;
        cleanups[id](value);
    }
}

pthread_key_t cleanup_key() {
    static const pthread_key_t key = [] {
        pthread_key_t made;
        if (pthread_key_create(&made, run_cleanups) != 0) fatal_allocation_failure();
        return made;
    }();
    return key;
}

}  // namespace

// A thread reads a hook's entries only once it armed the hook, which it made or saw made.
ThreadEndHook::ThreadEndHook(Cleanup cleanup, Order order) : id_() {
    const size_t id = hook_count.fetch_add(1, std::memory_order_acq_rel);
    if (id >= kMaxHooks) fatal_runtime_error("more kinds of per-thread state than hooks for them");
    cleanups[id] = cleanup;
    orders[id] = order;
    id_ = static_cast<uint8_t>(id);
}

void ThreadEndHook::arm(void* value) const {
    armed[id_] = value;
    if (pthread_setspecific(cleanup_key(), armed) != 0) fatal_allocation_failure();
}

}  // namespace vorpa::runtime
