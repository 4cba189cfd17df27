#include "runtime/core/fork_locks.h"

#include <pthread.h>

#include "runtime/core/panic.h"

namespace vorpa::runtime {
namespace {

constexpr unsigned kMaxLocks = 16;

// Guards the list; taken first before a fork, so that none is registered meanwhile.
std::mutex registration;
std::mutex* locks[kMaxLocks];
unsigned registered = 0;

void take_all() {
    registration.lock();
    for (unsigned i = 0; i < registered; ++i)
        locks[i]->lock();
}

// The forking thread took them, and in the child it is that same thread.
void release_all() {
    for (unsigned i = registered; i-- > 0;)
        locks[i]->unlock();
    registration.unlock();
}

}  // namespace

void register_fork_lock(std::mutex& lock) {
    static const bool handlers = pthread_atfork(take_all, release_all, release_all) == 0;
    if (!handlers) lean_internal_panic("the runtime could not register its fork handlers");
    std::lock_guard<std::mutex> guard(registration);
    if (registered == kMaxLocks) lean_internal_panic("too many locks to keep across fork");
    locks[registered++] = &lock;
}

}  // namespace vorpa::runtime
