#include "runtime/core/thread_end.h"

#include "runtime/core/panic.h"

namespace vorpa::runtime {

ThreadEndHook::ThreadEndHook(Cleanup cleanup) : key_() {
    if (pthread_key_create(&key_, cleanup) != 0) fatal_allocation_failure();
}

void ThreadEndHook::arm(void* value) const {
    if (pthread_setspecific(key_, value) != 0) fatal_allocation_failure();
}

}  // namespace vorpa::runtime
