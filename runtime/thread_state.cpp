/*
 * Hands out the calling thread's ThreadState and CurrentTask records, each kept per thread by
 * ThreadLocalRecord.
 */
#include "runtime/thread_state.h"

#include "runtime/thread_local_record.h"

namespace vorpa::runtime {

ThreadState& thread_state() {
    return ThreadLocalRecord<ThreadState>::get();
}

CurrentTask& current_task() {
    return ThreadLocalRecord<CurrentTask>::get();
}

}  // namespace vorpa::runtime
