// Lean's blocking locks (IO.Mutex's base mutex, the recursive and the shared mutex) and
// condition variable. Each record keeps the Lean-level state in plain fields under one
// internal mutex and blocks on one platform condition variable; each lives in an external
// object of its own class, whose finalizer frees the record. Nothing unwinds, so an
// internal mutex is never left poisoned.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>

#include "runtime/core/constructors.h"
#include "runtime/core/object.h"
#include "runtime/core/panic.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/io/io_result.h"
#include "runtime/tasks/thread.h"

namespace vorpa::runtime {
namespace {

using Guard = std::unique_lock<std::mutex>;

// `locked` changes only under `internal`, and lockers sleep on `cond` until it is false.
struct LeanMutex {
    std::condition_variable cond;
    std::mutex internal;
    bool locked = false;
};

// Free while `owner` is 0. `depth` counts the holder's unreleased locks, so a thread that locks
// twice must unlock twice before another thread gets in.
struct LeanRecursiveMutex {
    std::mutex internal;
    uint64_t owner = 0;  // current_thread_id() of the holder
    uint64_t depth = 0;
    std::condition_variable cond;
};

// A writer excludes everyone else; any number of readers may hold it together while `writer` is
// false.
struct LeanSharedMutex {
    std::mutex internal;
    bool writer = false;
    uint64_t readers = 0;
    std::condition_variable cond;
};

// A waiter records `generation` and returns only once it has moved on, so a wake-up of `cond` with
// no notification sends it back to sleep.
struct LeanCondvar {
    std::mutex internal;
    uint64_t generation = 0;  // notifications so far
    std::condition_variable cond;
};

// The finalizer for each record class: the external object owns its record, and the record is
// deleted with it.
template <class Record>
void finalize_record(void* data) {
    delete static_cast<Record*>(data);
}

// The records hold no Lean objects, so a visitor has nothing to reach.
void no_values(void*, ObjectVisitor, void*) {}

// One class per record type; its address is what tells one kind of record object from another when
// the data is taken back out.
template <class Record>
const ExternalClass record_class = {finalize_record<Record>, no_values};

// Default fields mean each lock starts free and each condition variable starts at generation 0;
// running out of memory is fatal rather than an IO error.
template <class Record>
vorpa_obj new_record_object() {
    Record* record = new (std::nothrow) Record();
    if (record == nullptr) fatal_allocation_failure();
    return mk_external(&record_class<Record>, record);
}

// Each of these accessors gives external_data the class it expects and the message to use for an
// object of another class.
LeanMutex& mutex_of(vorpa_obj o) {
    return *static_cast<LeanMutex*>(
        external_data(o, &record_class<LeanMutex>, "expected a mutex object"));
}

LeanRecursiveMutex& recursive_mutex_of(vorpa_obj o) {
    return *static_cast<LeanRecursiveMutex*>(
        external_data(o, &record_class<LeanRecursiveMutex>, "expected a recursive mutex object"));
}

LeanSharedMutex& shared_mutex_of(vorpa_obj o) {
    return *static_cast<LeanSharedMutex*>(
        external_data(o, &record_class<LeanSharedMutex>, "expected a shared mutex object"));
}

LeanCondvar& condvar_of(vorpa_obj o) {
    return *static_cast<LeanCondvar*>(
        external_data(o, &record_class<LeanCondvar>, "expected a condition variable object"));
}

// The predicate is checked before the first sleep and after each wake-up, so a free mutex is taken
// at once.
void lock_mutex(LeanMutex& m) {
    Guard guard(m.internal);
    m.cond.wait(guard, [&] { return !m.locked; });
    m.locked = true;
}

// Notifies after the guard is gone, so the woken thread does not block at once on `internal`; one
// waiter is enough, as only one can take the mutex.
void unlock_mutex(LeanMutex& m) {
    {
        Guard guard(m.internal);
        if (!m.locked) lean_internal_panic("unlocking a mutex that is not locked");
        m.locked = false;
    }
    m.cond.notify_one();
}

}  // namespace
}  // namespace vorpa::runtime

using namespace vorpa::runtime;

extern "C" vorpa_obj vorpa_lean_io_basemutex_new(void) {
    return io_result_ok(new_record_object<LeanMutex>());
}

extern "C" vorpa_obj vorpa_lean_io_basemutex_lock(vorpa_obj mutex) {
    lock_mutex(mutex_of(mutex));
    return io_result_ok_unit();
}

// Returns a plain byte, not an IO result: 1 when the mutex was free and is now taken, 0 when it
// was held, which setting `locked` again leaves unchanged.
extern "C" uint8_t vorpa_lean_io_basemutex_try_lock(vorpa_obj mutex) {
    LeanMutex& m = mutex_of(mutex);
    Guard guard(m.internal);
    const bool was_free = !m.locked;
    m.locked = true;
    return was_free ? 1 : 0;
}

extern "C" vorpa_obj vorpa_lean_io_basemutex_unlock(vorpa_obj mutex) {
    unlock_mutex(mutex_of(mutex));
    return io_result_ok_unit();
}

extern "C" vorpa_obj vorpa_lean_io_baserecmutex_new(void) {
    return io_result_ok(new_record_object<LeanRecursiveMutex>());
}

// Example: a thread locks twice (owner is its id, depth 2) and unlocks once (depth 1); other
// threads wait until the second unlock brings depth to 0.
extern "C" vorpa_obj vorpa_lean_io_baserecmutex_lock(vorpa_obj mutex) {
    LeanRecursiveMutex& m = recursive_mutex_of(mutex);
    const uint64_t me = current_thread_id();
    Guard guard(m.internal);
    m.cond.wait(guard, [&] { return m.owner == 0 || m.owner == me; });
    m.owner = me;
    m.depth += 1;
    return io_result_ok_unit();
}

extern "C" uint8_t vorpa_lean_io_baserecmutex_try_lock(vorpa_obj mutex) {
    LeanRecursiveMutex& m = recursive_mutex_of(mutex);
    const uint64_t me = current_thread_id();
    Guard guard(m.internal);
    if (m.owner != 0 && m.owner != me) return 0;
    m.owner = me;
    m.depth += 1;
    return 1;
}

// Only the owner may unlock. Inner releases wake nobody, since no other thread can get in yet; the
// last one frees the mutex and wakes one waiter after dropping the guard.
extern "C" vorpa_obj vorpa_lean_io_baserecmutex_unlock(vorpa_obj mutex) {
    LeanRecursiveMutex& m = recursive_mutex_of(mutex);
    Guard guard(m.internal);
    if (m.owner != current_thread_id()) {
        lean_internal_panic("unlocking a recursive mutex not held by the current thread");
    }
    m.depth -= 1;
    if (m.depth == 0) {
        m.owner = 0;
        guard.unlock();
        m.cond.notify_one();
    }
    return io_result_ok_unit();
}

extern "C" vorpa_obj vorpa_lean_io_basesharedmutex_new(void) {
    return io_result_ok(new_record_object<LeanSharedMutex>());
}

// Waiting writers do not hold back new readers.
extern "C" vorpa_obj vorpa_lean_io_basesharedmutex_read(vorpa_obj mutex) {
    LeanSharedMutex& m = shared_mutex_of(mutex);
    Guard guard(m.internal);
    m.cond.wait(guard, [&] { return !m.writer; });
    m.readers += 1;
    return io_result_ok_unit();
}

extern "C" uint8_t vorpa_lean_io_basesharedmutex_try_read(vorpa_obj mutex) {
    LeanSharedMutex& m = shared_mutex_of(mutex);
    Guard guard(m.internal);
    if (m.writer) return 0;
    m.readers += 1;
    return 1;
}

// While overlapping readers keep `readers` above zero, a writer stays waiting.
extern "C" vorpa_obj vorpa_lean_io_basesharedmutex_write(vorpa_obj mutex) {
    LeanSharedMutex& m = shared_mutex_of(mutex);
    Guard guard(m.internal);
    m.cond.wait(guard, [&] { return !m.writer && m.readers == 0; });
    m.writer = true;
    return io_result_ok_unit();
}

extern "C" uint8_t vorpa_lean_io_basesharedmutex_try_write(vorpa_obj mutex) {
    LeanSharedMutex& m = shared_mutex_of(mutex);
    Guard guard(m.internal);
    if (m.writer || m.readers > 0) return 0;
    m.writer = true;
    return 1;
}

// Only the last reader's release can let a writer in, so only it notifies; every waiter is woken,
// and those that cannot enter wait again.
extern "C" vorpa_obj vorpa_lean_io_basesharedmutex_unlock_read(vorpa_obj mutex) {
    LeanSharedMutex& m = shared_mutex_of(mutex);
    Guard guard(m.internal);
    if (m.readers == 0) lean_internal_panic("releasing a read lock that is not held");
    m.readers -= 1;
    const bool free = m.readers == 0;
    guard.unlock();
    if (free) m.cond.notify_all();
    return io_result_ok_unit();
}

// Every waiter is woken because all waiting readers can enter together; if a writer gets in first,
// the readers wait again.
extern "C" vorpa_obj vorpa_lean_io_basesharedmutex_unlock_write(vorpa_obj mutex) {
    LeanSharedMutex& m = shared_mutex_of(mutex);
    Guard guard(m.internal);
    if (!m.writer) lean_internal_panic("releasing a write lock that is not held");
    m.writer = false;
    guard.unlock();
    m.cond.notify_all();
    return io_result_ok_unit();
}

extern "C" vorpa_obj vorpa_lean_io_condvar_new(void) {
    return io_result_ok(new_record_object<LeanCondvar>());
}

// Holding the condition variable's internal mutex from before the Lean mutex is released
// until the wait begins means no notification in between is missed.
extern "C" vorpa_obj vorpa_lean_io_condvar_wait(vorpa_obj condvar, vorpa_obj mutex) {
    LeanCondvar& c = condvar_of(condvar);
    LeanMutex& m = mutex_of(mutex);
    Guard guard(c.internal);
    const uint64_t generation = c.generation;
    // Takes the Lean mutex's `internal` while holding the condition variable's; this panics if the
    // Lean mutex is not locked.
    unlock_mutex(m);
    c.cond.wait(guard, [&] { return c.generation != generation; });
    // `internal` is let go before taking the Lean mutex again: lock_mutex may block, and holding
    // `internal` there would also hold up every notify.
    guard.unlock();
    lock_mutex(m);
    return io_result_ok_unit();
}

namespace {

// Moves `generation` on under `internal`, then signals outside the guard; any waiter that checks
// after the increment returns, whichever wake-up brought it there.
vorpa_obj notify(vorpa_obj condvar, bool all) {
    LeanCondvar& c = condvar_of(condvar);
    {
        Guard guard(c.internal);
        c.generation += 1;
    }
    if (all) {
        c.cond.notify_all();
    } else {
        c.cond.notify_one();
    }
    return io_result_ok_unit();
}

}  // namespace

extern "C" vorpa_obj vorpa_lean_io_condvar_notify_one(vorpa_obj condvar) {
    return notify(condvar, false);
}

extern "C" vorpa_obj vorpa_lean_io_condvar_notify_all(vorpa_obj condvar) {
    return notify(condvar, true);
}
