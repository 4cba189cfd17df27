#include "runtime/tasks/task_records.h"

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

// Stores the value and releases the dependents (lock held).
void finish_task(TaskManager& manager, ManagerLock& lock, TaskObject* task, vorpa_obj value) {
    publish_value(task, value);
    TaskExecData* exec = take_exec(task);
    TaskObject* dependent = exec->dependents;
    exec->dependents = nullptr;
    while (dependent != nullptr) {
        TaskExecData* dependent_exec = dependent->exec;
        TaskObject* next = dependent_exec->next_dependent;
        if (exec->canceled) dependent_exec->canceled = true;
        dependent_exec->next_dependent = nullptr;
        if (dependent_exec->deactivated) {
            free_task_record(dependent, dependent_exec);
        } else {
            enqueue_task(manager, lock, dependent);
        }
        dependent = next;
    }
    delete exec;
    manager.task_finished.notify_all();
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

TaskExecData* new_exec_data(vorpa_obj closure, uint32_t priority, bool keep_alive) {
    TaskExecData* exec = new (std::nothrow)
        TaskExecData{closure, nullptr, nullptr, priority, false, keep_alive, false};
    if (exec == nullptr) fatal_allocation_failure();
    return exec;
}

void free_task_record(TaskObject* task, TaskExecData* exec) {
    delete exec;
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

void publish_value(TaskObject* task, vorpa_obj value) {
    vorpa_mark_mt(value);
    __atomic_store_n(&task->value, value, __ATOMIC_RELEASE);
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
    return o;
}

TaskObject* running_task() {
    return as_task(current_task().task);
}

void run_task(TaskManager& manager, ManagerLock& lock, TaskObject* task) {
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
        finish_task(manager, lock, task, result);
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
            finish_task(*manager, lock, task, value);
            return;
        }
        lock.unlock();
        vorpa_dec(value);
        return;
    }
    publish_value(task, value);
    TaskExecData* exec = take_exec(task);
    free_dead_dependents(exec->dependents);
    delete exec;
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
    exec->canceled = true;
    if (lock.owns_lock()) lock.unlock();
    free_dead_dependents(dependents);
    if (closure != nullptr) vorpa_dec(closure);
    // With a manager, whoever reaches the task next frees it (the manager when it takes the
    // task from a queue, the run of the task, or the finish of the task it waits for).
    if (manager == nullptr) free_task_record(task, exec);
}

}  // namespace vorpa::runtime
