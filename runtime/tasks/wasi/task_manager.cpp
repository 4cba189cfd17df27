// tasks/task_manager.h on wasm32-wasip1, which has no threads. A started task waits in one
// queue, in the order tasks were started, until something waits for a value: Task.get and
// IO.wait run the awaited task on the spot when it is queued, and otherwise the queue's tasks
// in order until it has its value; every other blocking wait of the runtime (IO.waitAny, a
// Lean mutex or condition variable, a constant another evaluation is computing) runs the
// first queued task (vorpa_wasi_wait). Priorities, dedicated ones included, change nothing.
// A wait that no queued task can end (a promise nothing resolves, a mutex its waiter holds)
// ends the program with an internal panic instead of hanging. A task's record, its run, its
// dependents and its deactivation are the threaded manager's (task_records.cpp).

#include "runtime/tasks/task_manager.h"

#include <cstdlib>
#include <deque>
#include <new>

#include "runtime/core/alloc.h"
#include "runtime/core/object.h"
#include "runtime/core/panic.h"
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

// A worker to wake has no meaning with one thread.
void enqueue_task(TaskManager& manager, ManagerLock& lock, TaskObject* task, bool /*wake_worker*/) {
    TaskExecData* exec = task->exec;
    if (exec == nullptr) lean_internal_panic("enqueued task has no execution data");
    if (exec->priority == kSyncPriority) {
        run_task(manager, lock, task);
    } else {
        queued_tasks().push_back(task);
    }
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
