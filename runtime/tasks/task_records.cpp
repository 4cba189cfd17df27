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

// A finished task has no record left: null is nothing to free.
void free_exec_data(TaskExecData* exec) {
    if (exec != nullptr) free_block(exec, sizeof(TaskExecData));
}

// Stores the value and releases the dependents (lock held). Answers which waiting threads
// the value must wake: the caller notifies them once it has released the lock, so that a
// waiter does not wake only to block on the lock.
// A worker that finishes the task it took from a queue takes the next queued task itself
// (`worker_takes_next`), so the first dependent it queues needs no other worker woken: a
// chain of dependent tasks then runs on one worker without a wake-up per step.
[[nodiscard]] WaitersToWake finish_task(TaskManager& manager, ManagerLock& lock,
                                        TaskObject* task, vorpa_obj value,
                                        bool worker_takes_next) {
    publish_value(task, value);
    TaskExecData* exec = take_exec(task);
    TaskObject* dependent = exec->dependents;
    exec->dependents = nullptr;
    while (dependent != nullptr) {
        TaskExecData* dependent_exec = dependent->exec;
        TaskObject* next = dependent_exec->next_dependent;
        if (exec->canceled.load(std::memory_order_relaxed)) {
            dependent_exec->canceled.store(true, std::memory_order_relaxed);
        }
        dependent_exec->next_dependent = nullptr;
        if (dependent_exec->deactivated) {
            free_task_record(dependent, dependent_exec);
        } else {
            const bool queued = dependent_exec->priority < kDedicatedPriority;
            enqueue_task(manager, lock, dependent, !(queued && worker_takes_next));
            if (queued) worker_takes_next = false;
        }
        dependent = next;
    }
    // Waking every waiter for each finished task would make a thread that waits for one task
    // of many wake for all of them.
    WaitersToWake waiters;
    if (exec->awaited) waiters.stripes = uint64_t{1} << wait_stripe(task);
    waiters.any = exec->awaited_by_any;
    free_exec_data(exec);
    return waiters;
}

// add_dependent with the lock already held.
void add_dependent_locked(TaskManager& manager, ManagerLock& lock, TaskObject* source,
                          TaskObject* task) {
    if (task_value(source) != nullptr) {
        enqueue_task(manager, lock, task);
        return;
    }
    task->exec->next_dependent = source->exec->dependents;
    source->exec->dependents = task;
}

}  // namespace

[[noreturn]] void panic_task_manager_not_running() {
    lean_internal_panic("the Lean task manager is not running");
}

// Records come from the runtime's allocator, as objects do: a task's record is made on one
// thread and often freed on another.
TaskExecData* new_exec_data(vorpa_obj closure, uint32_t priority, bool keep_alive) {
    void* block = alloc_block(sizeof(TaskExecData));
    if (block == nullptr) fatal_allocation_failure();
    return new (block) TaskExecData{
        closure, nullptr, nullptr, priority, false, keep_alive, false, false, false, false, false};
}

void free_task_record(TaskObject* task, TaskExecData* exec) {
    free_exec_data(exec);
    free_object_block(reinterpret_cast<vorpa_obj>(task));
}

void free_dead_dependents(TaskObject* dependent) {
    while (dependent != nullptr) {
        TaskExecData* exec = dependent->exec;
        if (!exec->deactivated) {
            lean_internal_panic("a dependent of a deactivated task is still alive");
        }
        TaskObject* next = exec->next_dependent;
        free_task_record(dependent, exec);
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
    ++thread_state().heartbeats;
    vorpa_obj o = alloc_object(sizeof(TaskObject));
    std::memcpy(o, &kSharedTaskHeader, sizeof(kSharedTaskHeader));
    TaskObject* task = as_task(o);
    task->value = nullptr;
    task->exec = new_exec_data(closure, priority, keep_alive);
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
    ++thread_state().heartbeats;
    vorpa_obj o = alloc_object(sizeof(TaskObject));
    std::memcpy(o, &kSharedTaskHeader, sizeof(kSharedTaskHeader));
    as_task(o)->value = nullptr;
    as_task(o)->exec = new_exec_data(nullptr, 0, false);
    as_task(o)->exec->promise = true;
    return o;
}

TaskObject* running_task() {
    return as_task(current_task().task);
}

void run_task(TaskManager& manager, ManagerLock& lock, TaskObject* task, bool worker_takes_next) {
    TaskExecData* exec = task->exec;
    if (exec == nullptr) lean_internal_panic("running a task without execution data");
    if (exec->deactivated) {
        free_task_record(task, exec);
        return;
    }
    vorpa_obj closure = exec->closure;
    exec->closure = nullptr;
    lock.unlock();

    CurrentTask& current = current_task();
    vorpa_obj saved = current.task;
    current.task = reinterpret_cast<vorpa_obj>(task);
    vorpa_obj result = vorpa_apply_1(closure, vorpa_box(0));
    if (result != nullptr && exec->keep_alive) vorpa_dec_ref(reinterpret_cast<vorpa_obj>(task));

    lock.lock();
    current.task = saved;
    if (exec->deactivated) {
        // A closure re-armed by a bind step is the task's last holding.
        vorpa_obj rearmed = exec->closure;
        exec->closure = nullptr;
        lock.unlock();
        if (result != nullptr) vorpa_dec(result);
        if (rearmed != nullptr) vorpa_dec(rearmed);
        free_task_record(task, exec);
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

void resolve_task(vorpa_obj o, vorpa_obj value) {
    TaskObject* task = as_task(o);
    if (task_value(task) != nullptr) {
        vorpa_dec(value);
        return;
    }
    if (TaskManager* manager = task_manager()) {
        ManagerLock lock(manager->mutex);
        if (task_value(task) == nullptr) {
            const WaitersToWake waiters = finish_task(*manager, lock, task, value, false);
            if (!waiters.empty()) {
                lock.unlock();
                notify_finished(*manager, waiters);
            }
            return;
        }
        lock.unlock();
        vorpa_dec(value);
        return;
    }
    publish_value(task, value);
    TaskExecData* exec = take_exec(task);
    free_dead_dependents(exec->dependents);
    free_exec_data(exec);
}

void deactivate_task(vorpa_obj o) {
    TaskObject* task = as_task(o);
    TaskManager* manager = task_manager();
    ManagerLock lock;
    if (manager != nullptr) lock = ManagerLock(manager->mutex);
    if (task_value(task) != nullptr) {
        if (lock.owns_lock()) lock.unlock();
        vorpa_dec(task->value);
        free_task_record(task, take_exec(task));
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
    if (manager == nullptr) free_task_record(task, exec);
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
