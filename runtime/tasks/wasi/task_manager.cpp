// tasks/task_manager.h on wasm32-wasip1, which has no threads. A started task waits in one
// queue, in the order tasks were started, until something waits for a value: Task.get and
// IO.wait run the awaited task on the spot when it is queued, and otherwise the queue's tasks
// in order until it has its value; every other blocking wait of the runtime (IO.waitAny, a
// Lean mutex or condition variable, a constant another evaluation is computing) runs the
// first queued task (vorpa_wasi_wait). Priorities, dedicated ones included, change nothing.
// A wait that no queued task can end (a promise nothing resolves, a mutex its waiter holds)
// ends the program with an internal panic instead of hanging. Everything about a task's
// record, its dependents and its deactivation is as in the threaded manager.

#include "runtime/tasks/task_manager.h"

#include <cstdlib>
#include <deque>
#include <new>

#include "runtime/core/alloc.h"
#include "runtime/core/object.h"
#include "runtime/core/panic.h"
#include "runtime/core/thread_state.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/io/init.h"
#include "runtime/io/lean_panic.h"
#include "runtime/tasks/task_records.h"

namespace vorpa::runtime {
namespace {

TaskManager* the_manager = nullptr;
TaskManager* retired_manager = nullptr;
std::once_flag manager_started;

// Started tasks that wait to run, oldest first.
std::deque<TaskObject*>& queued_tasks() {
    static std::deque<TaskObject*>* const queue = new std::deque<TaskObject*>;
    return *queue;
}

[[noreturn]] void panic_deadlock() {
    lean_internal_panic(
        "the program waits for a value that nothing left to run can give: wasm32-wasip1 has "
        "one thread, on which a task runs only when something waits for it");
}

void run_task(TaskManager& manager, ManagerLock& lock, TaskObject* task);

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
}

void add_dependent_locked(TaskManager& manager, ManagerLock& lock, TaskObject* source,
                          TaskObject* task) {
    if (task_value(source) != nullptr) {
        enqueue_task(manager, lock, task);
        return;
    }
    task->exec->next_dependent = source->exec->dependents;
    source->exec->dependents = task;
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

    CurrentTask& current = current_task();
    vorpa_obj saved = current.task;
    current.task = reinterpret_cast<vorpa_obj>(task);
    vorpa_obj result = vorpa_apply_1(closure, vorpa_box(0));
    if (result != nullptr && exec->keep_alive) vorpa_dec_ref(reinterpret_cast<vorpa_obj>(task));
    current.task = saved;

    if (exec->deactivated) {
        vorpa_obj rearmed = exec->closure;
        exec->closure = nullptr;
        if (result != nullptr) vorpa_dec(result);
        if (rearmed != nullptr) vorpa_dec(rearmed);
        free_task_record(task, exec);
        return;
    }
    if (result != nullptr) {
        finish_task(manager, lock, task, result);
        return;
    }
    // Re-armed by a bind step: the new closure's first fixed argument is the awaited task.
    vorpa_obj awaited = reinterpret_cast<vorpa_closure_object*>(exec->closure)->objs[0];
    add_dependent_locked(manager, lock, as_task(awaited), task);
}

// Runs `task` now when it is queued.
bool run_if_queued(TaskManager& manager, TaskObject* task) {
    std::deque<TaskObject*>& queue = queued_tasks();
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (*it == task) {
            queue.erase(it);
            ManagerLock lock = lock_task_manager(manager);
            run_task(manager, lock, task);
            return true;
        }
    }
    return false;
}

// Runs the oldest queued task; false when none is queued.
bool run_first_queued() {
    TaskManager* manager = task_manager();
    std::deque<TaskObject*>& queue = queued_tasks();
    if (manager == nullptr || queue.empty()) return false;
    TaskObject* task = queue.front();
    queue.pop_front();
    ManagerLock lock = lock_task_manager(*manager);
    run_task(*manager, lock, task);
    return true;
}

}  // namespace

// The threaded manager's queues, which stay empty here.
TaskQueue::~TaskQueue() {
    std::free(items_);
}

TaskManager* task_manager() {
    return the_manager;
}

TaskManager* start_task_manager(uint32_t limit) {
    if (the_manager != nullptr) lean_internal_panic("the Lean task manager is already running");
    if (limit == 0) return nullptr;
    TaskManager* manager = retired_manager;
    if (manager != nullptr) {
        retired_manager = nullptr;
        manager->max_workers = limit;
        manager->shutting_down = false;
    } else {
        manager = new (std::nothrow) TaskManager(limit);
        if (manager == nullptr) fatal_allocation_failure();
    }
    the_manager = manager;
    return manager;
}

// LEAN_NUM_THREADS=0 still means no manager: tasks then run when they are started.
TaskManager* start_task_manager_from_env() {
    uint32_t limit = 1;
    if (const char* text = std::getenv("LEAN_NUM_THREADS")) {
        limit = parse_env_integer(text) == 0 ? 0 : 1;
    }
    return start_task_manager(limit);
}

void ensure_task_manager() {
    std::call_once(manager_started, [] {
        if (task_manager() == nullptr) start_task_manager_from_env();
    });
}

// As the threaded manager's workers do, every queued task runs before the manager stops.
void finalize_task_manager() {
    TaskManager* manager = task_manager();
    if (manager == nullptr) return;
    manager->shutting_down = true;
    while (run_first_queued()) {
    }
    the_manager = nullptr;
    retired_manager = manager;
}

void enqueue_task(TaskManager& manager, ManagerLock& lock, TaskObject* task) {
    TaskExecData* exec = task->exec;
    if (exec == nullptr) lean_internal_panic("enqueued task has no execution data");
    if (exec->priority == kSyncPriority) {
        run_task(manager, lock, task);
    } else {
        queued_tasks().push_back(task);
    }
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
        finish_task(*manager, lock, task, value);
        return;
    }
    publish_value(task, value);
    TaskExecData* exec = take_exec(task);
    free_dead_dependents(exec->dependents);
    delete exec;
}

void deactivate_task(vorpa_obj o) {
    TaskObject* task = as_task(o);
    if (task_value(task) != nullptr) {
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
    free_dead_dependents(dependents);
    if (closure != nullptr) vorpa_dec(closure);
    // With a manager, whoever reaches the task next frees it: the queue when the task comes
    // up, the run on the stack below, or the finish of the task it waits for.
    if (task_manager() == nullptr) free_task_record(task, exec);
}

vorpa_obj task_get(vorpa_obj o) {
    TaskObject* task = as_task(o);
    if (vorpa_obj value = task_value(task)) return value;
    TaskManager* manager = task_manager();
    if (manager == nullptr) panic_task_manager_not_running();
    if (TaskObject* current = running_task()) {
        if (current->exec->priority == kSyncPriority) {
            raise_lean_panic("`Task.get` called from a `(sync := true)` task");
        }
    }
    while (task_value(task) == nullptr) {
        if (!run_if_queued(*manager, task) && !run_first_queued()) panic_deadlock();
    }
    return task_value(task);
}

}  // namespace vorpa::runtime

extern "C" void vorpa_wasi_wait(void) {
    if (!vorpa::runtime::run_first_queued()) vorpa::runtime::panic_deadlock();
}
