#pragma once

// Per-thread records of the runtime: each kind lives in one thread-local slot that points at
// the thread's heap record, made on the thread's first access and destroyed when the thread
// ends. After the first access, reaching the record is one load of the slot.

#include <cstdint>
#include <new>

#include "runtime/core/panic.h"
#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {

template <class Record>
class ThreadLocalRecord {
  public:
    static Record& get() {
        Record* record = slot_;
        if (VORPA_UNLIKELY(reinterpret_cast<uintptr_t>(record) <= kDestroyed)) {
            if (record != nullptr) {
                fatal_runtime_error(
                    "cannot access a Thread Local Storage value during or after destruction");
            }
            return create();
        }
        return *record;
    }

  private:
    // The slot's value while and after the record is destroyed, so a late access (from
    // another record's destructor) is recognised instead of making a second record.
    static constexpr uintptr_t kDestroyed = 1;

    // Constructed on the thread's first access to its record; its destructor runs when the
    // thread ends.
    struct Owner {
        bool registered = false;
        ~Owner() {
            Record* record = slot_;
            slot_ = reinterpret_cast<Record*>(kDestroyed);
            delete record;
        }
    };

    // Out of line, so that the callers' fast paths stay small.
    __attribute__((noinline)) static Record& create() {
        Record* record = new (std::nothrow) Record();
        if (record == nullptr) fatal_allocation_failure();
        slot_ = record;
        owner_.registered = true;
        return *record;
    }

    static inline thread_local Record* slot_ = nullptr;
    static inline thread_local Owner owner_;
};

}  // namespace vorpa::runtime
