#include "runtime/tasks/task_records.h"

#include <atomic>
#include <cstring>
#include <new>

#include "runtime/core/alloc.h"
#include "runtime/core/object.h"
#include "runtime/core/panic.h"
#include "runtime/core/thread_state.h"
#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {
namespace {

constexpr uint64_t kSharedTaskHeader = 0xFC000000FFFFFFFFull;

// The calling thread's FinishedTaskBatch scopes, and the wake-ups they owe.
struct FinishedBatchState {
    uint32_t depth = 0;
    WaitersToWake owed;
};
thread_local FinishedBatchState finished_batch;

std::atomic<const LoopWaiting*> the_loop_waiting{nullptr};

void wake_waiters(TaskManager& manager, const WaitersToWake& waiters) {
    for (uint64_t stripes = waiters.stripes; stripes != 0; stripes &= stripes - 1)
        manager.task_finished[__builtin_ctzll(stripes)].notify_all();
    if (waiters.any) manager.any_task_finished.notify_all();
    if (const LoopWaiting* waiting = loop_waiting()) waiting->task_finished();
}

// Wakes the waiting threads, or leaves it to the batch; the lock is released.
void notify_finished(TaskManager& manager, const WaitersToWake& waiters) {
    if (finished_batch.depth != 0) {
        finished_batch.owed.add(waiters);
    } else {
        wake_waiters(manager, waiters);
    }
}

// The decrement of vorpa_dec_ref without the release: answers whether it dropped the last
// reference, leaving the object to the caller.
bool drop_reference_keeping_object(vorpa_obj o) {
    const int32_t rc = vorpa_get_rc(o);
    if (rc > 1) {
        store_rc(o, rc - 1);
        return false;
    }
    return rc == 1 || (is_releasable_shared_count(rc) && shared_release(o) == 0);
}

// The waiting threads a finished task's value must wake (lock held). Waking every waiter for
// each finished task would make a thread that waits for one task of many wake for all of them.
WaitersToWake waiters_of(const TaskObject* task, const TaskExecData* exec) {
    WaitersToWake waiters;
    if (exec->awaited) waiters.stripes = uint64_t{1} << wait_stripe(task);
    waiters.any = exec->awaited_by_any;
    return waiters;
}

// Enqueues the dependents of a task that has its value, newest first, freeing the deactivated
// ones (lock held). A worker that finishes the task it took from a queue takes the next queued
// task itself (`worker_takes_next`), so the first dependent it queues needs no other worker
// woken: a chain of dependent tasks then runs on one worker without a wake-up per step.
void release_dependents(TaskManager& manager, ManagerLock& lock, TaskObject* dependent,
                        bool canceled, bool worker_takes_next) {
    while (dependent != nullptr) {
        TaskExecData* dependent_exec = dependent->exec;
        TaskObject* next = dependent_exec->next_dependent;
        if (canceled) dependent_exec->canceled.store(true, std::memory_order_relaxed);
        dependent_exec->next_dependent = nullptr;
        if (dependent_exec->deactivated) {
            free_task_record(dependent);
        } else {
            const bool queued = dependent_exec->priority < kDedicatedPriority;
            enqueue_task(manager, lock, dependent, !(queued && worker_takes_next));
            if (queued) worker_takes_next = false;
        }
        dependent = next;
    }
}

// Stores the value of a task that ran and releases its dependents (lock held). Answers which
// waiting threads the value must wake: the caller notifies them once it has released the
// lock, so that a waiter does not wake only to block on the lock.
[[nodiscard]] WaitersToWake finish_task(TaskManager& manager, ManagerLock& lock, TaskObject* task,
                                        vorpa_obj value, bool worker_takes_next) {
    TaskExecData* exec = take_exec(task);
    TaskObject* dependents = exec->dependents;
    const bool canceled = exec->canceled.load(std::memory_order_relaxed);
    const WaitersToWake waiters = waiters_of(task, exec);
    // Last: from here a thread that drops the task's last reference frees its block, record
    // included, without the lock (deactivate_task).
    publish_value(task, value);
    release_dependents(manager, lock, dependents, canceled, worker_takes_next);
    return waiters;
}

// add_dependent with the lock already held.
void add_dependent_locked(TaskManager& manager, ManagerLock& lock, TaskObject* source,
                          TaskObject* task) {
    if (task_value(source) != nullptr || !still_unfinished_once_watched(source)) {
        enqueue_task(manager, lock, task);
        return;
    }
    task->exec->next_dependent = source->exec->dependents;
    source->exec->dependents = task;
}

// A task and its record share one block: one allocation and one free instead of two, and the
// record, though the task stops pointing to it once finished, lasts as long as the task.
TaskObject* new_task_with_record(vorpa_obj closure, uint32_t priority, bool keep_alive) {
    ++thread_state().heartbeats;
    vorpa_obj o = alloc_object(sizeof(TaskObject) + sizeof(TaskExecData));
    std::memcpy(o, &kSharedTaskHeader, sizeof(kSharedTaskHeader));
    TaskObject* task = as_task(o);
    task->value = nullptr;
    task->exec = new (task + 1) TaskExecData{closure, nullptr, nullptr, priority, false, keep_alive,
                                             false,   false,   false,   false,    false, false};
    return task;
}

}  // namespace

[[noreturn]] void panic_task_manager_not_running() {
    lean_internal_panic("the Lean task manager is not running");
}

void free_task_record(TaskObject* task) {
    free_object_block(reinterpret_cast<vorpa_obj>(task));
}

void free_dead_dependents(TaskObject* dependent) {
    while (dependent != nullptr) {
        TaskExecData* exec = dependent->exec;
        if (!exec->deactivated) {
            lean_internal_panic("a dependent of a deactivated task is still alive");
        }
        TaskObject* next = exec->next_dependent;
        free_task_record(dependent);
        dependent = next;
    }
}

// Sequentially consistent: a waiter that polls the event loop stores that it polls and then
// reads the value, the finisher stores the value and then reads whether a waiter polls, and
// one of the two must see the other's store.
void publish_value(TaskObject* task, vorpa_obj value) {
    vorpa_mark_mt(value);
    __atomic_store_n(&task->value, value, __ATOMIC_SEQ_CST);
}

TaskExecData* take_exec(TaskObject* task) {
    return __atomic_exchange_n(&task->exec, nullptr, __ATOMIC_ACQ_REL);
}

TaskManager& require_task_manager() {
    TaskManager* manager = task_manager();
    if (manager == nullptr) panic_task_manager_not_running();
    return *manager;
}

ManagerLock lock_task_manager(TaskManager& manager) {
    return ManagerLock(manager.mutex);
}

vorpa_obj new_task(vorpa_obj closure, uint32_t priority, bool keep_alive) {
    vorpa_mark_mt(closure);
    vorpa_obj o = reinterpret_cast<vorpa_obj>(new_task_with_record(closure, priority, keep_alive));
    if (keep_alive) vorpa_inc_ref(o);
    return o;
}

vorpa_obj finished_task(vorpa_obj value) {
    vorpa_obj o = alloc_tagged_object(sizeof(TaskObject), ObjectTag::Task);
    as_task(o)->value = value;
    as_task(o)->exec = nullptr;
    return o;
}

vorpa_obj new_pending_task() {
    TaskObject* task = new_task_with_record(nullptr, 0, false);
    task->exec->promise = true;
    return reinterpret_cast<vorpa_obj>(task);
}

TaskObject* running_task() {
    return as_task(current_task().task);
}

void run_task(TaskManager& manager, ManagerLock& lock, TaskObject* task, bool worker_takes_next) {
    TaskExecData* exec = task->exec;
    if (exec == nullptr) lean_internal_panic("running a task without execution data");
    if (exec->deactivated) {
        free_task_record(task);
        return;
    }
    vorpa_obj closure = exec->closure;
    exec->closure = nullptr;
    lock.unlock();

    CurrentTask& current = current_task();
    vorpa_obj saved = current.task;
    current.task = reinterpret_cast<vorpa_obj>(task);
    vorpa_obj result = vorpa_apply_1(closure, vorpa_box(0));

    lock.lock();
    current.task = saved;
    // A task that keeps itself alive lets go of itself once it has a value. When that was its
    // last reference nobody can see the value: the task ends as a deactivated one would, with
    // no deactivation of its own (which would take the lock once more).
    if (result != nullptr && exec->keep_alive && !exec->deactivated &&
        drop_reference_keeping_object(reinterpret_cast<vorpa_obj>(task))) {
        exec->deactivated = true;
        exec->canceled.store(true, std::memory_order_relaxed);
    }
    if (exec->deactivated) {
        // A closure re-armed by a bind step is the task's last holding.
        vorpa_obj rearmed = exec->closure;
        TaskObject* dependents = exec->dependents;
        exec->closure = nullptr;
        exec->dependents = nullptr;
        lock.unlock();
        free_dead_dependents(dependents);
        if (result != nullptr) vorpa_dec(result);
        if (rearmed != nullptr) vorpa_dec(rearmed);
        free_task_record(task);
        lock.lock();
        return;
    }
    if (result != nullptr) {
        const WaitersToWake waiters = finish_task(manager, lock, task, result, worker_takes_next);
        if (!waiters.empty()) {
            lock.unlock();
            notify_finished(manager, waiters);
            lock.lock();
        }
        return;
    }
    // Re-armed by a bind step: the new closure's first fixed argument is the task it waits
    // for. Registering under the same lock hold keeps a deactivation from releasing that
    // task in between.
    vorpa_obj awaited = reinterpret_cast<vorpa_closure_object*>(exec->closure)->objs[0];
    add_dependent_locked(manager, lock, as_task(awaited), task);
}

void add_dependent(TaskManager& manager, TaskObject* source, TaskObject* task) {
    ManagerLock lock(manager.mutex);
    add_dependent_locked(manager, lock, source, task);
}

// The caller holds a reference to the task (its promise's), so the task and its record
// outlive the call even once a thread that sees the value drops its own: the record is read
// after the value is published. Registrations on the task, which are made under the lock,
// meet the resolution as still_unfinished_once_watched describes.
void resolve_task(vorpa_obj o, vorpa_obj value) {
    TaskObject* task = as_task(o);
    vorpa_mark_mt(value);
    vorpa_obj unresolved = nullptr;
    if (!__atomic_compare_exchange_n(&task->value, &unresolved, value, false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_ACQUIRE)) {
        vorpa_dec(value);  // resolved before: the first value stays
        return;
    }
    TaskExecData* exec = task->exec;
    if (!exec->watched.load(std::memory_order_seq_cst)) return;
    TaskManager* manager = task_manager();
    ManagerLock lock;
    if (manager != nullptr) lock = ManagerLock(manager->mutex);
    TaskObject* dependents = exec->dependents;
    exec->dependents = nullptr;
    if (manager == nullptr) {
        free_dead_dependents(dependents);
        return;
    }
    const WaitersToWake waiters = waiters_of(task, exec);
    release_dependents(*manager, lock, dependents, exec->canceled.load(std::memory_order_relaxed),
                       false);
    if (!waiters.empty()) {
        lock.unlock();
        notify_finished(*manager, waiters);
    }
}

// Frees a finished task whose last reference is gone.
void free_finished_task(TaskObject* task) {
    vorpa_dec(task->value);
    free_task_record(task);
}

void deactivate_task(vorpa_obj o) {
    TaskObject* task = as_task(o);
    // The thread that finished the task is done with its block once the value shows: it
    // publishes the value last.
    if (task_value(task) != nullptr) {
        free_finished_task(task);
        return;
    }
    TaskManager* manager = task_manager();
    ManagerLock lock;
    if (manager != nullptr) lock = ManagerLock(manager->mutex);
    if (task_value(task) != nullptr) {
        if (lock.owns_lock()) lock.unlock();
        free_finished_task(task);
        return;
    }
    TaskExecData* exec = task->exec;
    vorpa_obj closure = exec->closure;
    TaskObject* dependents = exec->dependents;
    exec->closure = nullptr;
    exec->dependents = nullptr;
    exec->deactivated = true;
    exec->canceled.store(true, std::memory_order_relaxed);
    if (lock.owns_lock()) lock.unlock();
    free_dead_dependents(dependents);
    if (closure != nullptr) vorpa_dec(closure);
    // With a manager, whoever reaches the task next frees it (the manager when it takes the
    // task from a queue, the run of the task, or the finish of the task it waits for).
    if (manager == nullptr) free_task_record(task);
}

FinishedTaskBatch::FinishedTaskBatch() {
    ++finished_batch.depth;
}

FinishedTaskBatch::~FinishedTaskBatch() {
    if (--finished_batch.depth != 0 || finished_batch.owed.empty()) return;
    const WaitersToWake owed = finished_batch.owed;
    finished_batch.owed = WaitersToWake{};
    if (TaskManager* manager = task_manager()) wake_waiters(*manager, owed);
}

void set_loop_waiting(const LoopWaiting* waiting) {
    the_loop_waiting.store(waiting, std::memory_order_release);
}

const LoopWaiting* loop_waiting() {
    return the_loop_waiting.load(std::memory_order_acquire);
}

}  // namespace vorpa::runtime
