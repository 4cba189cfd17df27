#pragma once

// Per-thread records of the runtime: each kind lives in one thread-local slot that points at
// the thread's heap record, made on the thread's first access and destroyed when the thread
// ends (thread_end.h). After the first access, reaching the record is one load of the slot.

#include <cstdint>
#include <new>

#include "runtime/core/panic.h"
#include "runtime/core/thread_end.h"
#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {

template <class Record>
class ThreadLocalRecord {
  public:
    static Record& get() {
        Record* record = slot_;
        if (VORPA_UNLIKELY(reinterpret_cast<uintptr_t>(record) <= kDestroying)) {
            if (record != nullptr) {
                fatal_runtime_error(
                    "cannot access a Thread Local Storage value during or after destruction");
            }
            return create();
        }
        return *record;
    }

  private:
    // The slot's value while the record is destroyed, so that an access from its own
    // destructor is recognised instead of making a second record.
    static constexpr uintptr_t kDestroying = 1;

    // Once the record is gone, an access from a later cleanup or from the host's own
    // destructors (a call made while the thread ends) makes a new one, destroyed in the
    // system's next round.
    static void destroy(void* value) {
        slot_ = reinterpret_cast<Record*>(kDestroying);
        delete static_cast<Record*>(value);
        slot_ = nullptr;
    }

    // Out of line, so that the callers' fast paths stay small.
    __attribute__((noinline)) static Record& create() {
        static const ThreadEndHook end(destroy);
        Record* record = new (std::nothrow) Record();
        if (record == nullptr) fatal_allocation_failure();
        slot_ = record;
        end.arm(record);
        return *record;
    }

    static inline thread_local Record* slot_ = nullptr;
};

}  // namespace vorpa::runtime
