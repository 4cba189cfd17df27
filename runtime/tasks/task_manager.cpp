#include "runtime/tasks/task_manager.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "runtime/core/alloc.h"
#include "runtime/core/object.h"
#include "runtime/core/panic.h"
#include "runtime/core/thread_state.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/io/init.h"
#include "runtime/io/lean_panic.h"
#include "runtime/tasks/thread.h"
#include "runtime/values/utf8.h"

namespace vorpa::runtime {
namespace {

std::atomic<TaskManager*> the_manager{nullptr};
std::once_flag manager_started;
// A finalized manager is kept and reused by the next start rather than freed: a thread that
// has just finished a dedicated task may still be leaving the manager's mutex.
TaskManager* retired_manager = nullptr;

constexpr uint64_t kSharedTaskHeader = 0xFC000000FFFFFFFFull;

// The calling thread's FinishedTaskBatch scopes, and whether one owes a wake-up.
struct FinishedBatchState {
    uint32_t depth = 0;
    bool owed = false;
};
thread_local FinishedBatchState finished_batch;

// The task a worker thread took from a queue and runs, while it runs it.
thread_local TaskObject* worker_task = nullptr;

// Wakes the threads waiting on task_finished, or leaves it to the batch; the lock is released.
void notify_finished(TaskManager& manager) {
    if (finished_batch.depth != 0) {
        finished_batch.owed = true;
    } else {
        manager.task_finished.notify_all();
    }
}

[[noreturn]] void panic_not_running() {
    lean_internal_panic("the Lean task manager is not running");
}

[[noreturn]] void panic_with_system_error(const char* prefix, int error) {
    const std::string message = std::string(prefix) + thread_error_text(error);
    lean_internal_panic(message.c_str());
}

// Records come from the runtime's allocator, as objects do: a task's record is made on one
// thread and often freed on another.
TaskExecData* new_exec_data(vorpa_obj closure, uint32_t priority, bool keep_alive) {
    void* block = alloc_block(sizeof(TaskExecData));
    if (block == nullptr) fatal_allocation_failure();
    return new (block)
        TaskExecData{closure, nullptr, nullptr, priority, false, keep_alive, false, false};
}

// A finished task has no record left: null is nothing to free.
void free_exec_data(TaskExecData* exec) {
    if (exec != nullptr) free_block(exec, sizeof(TaskExecData));
}

// Frees a task that nobody can reach any more, with its record.
void free_task_record(TaskObject* task, TaskExecData* exec) {
    free_exec_data(exec);
    free_object_block(reinterpret_cast<vorpa_obj>(task));
}

// Frees the dependents of a task that will never have a value; they must all be dead.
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

void start_task_worker(TaskManager& manager);
void run_task(TaskManager& manager, ManagerLock& lock, TaskObject* task);

void publish_value(TaskObject* task, vorpa_obj value) {
    vorpa_mark_mt(value);
    __atomic_store_n(&task->value, value, __ATOMIC_RELEASE);
}

TaskExecData* take_exec(TaskObject* task) {
    return __atomic_exchange_n(&task->exec, nullptr, __ATOMIC_ACQ_REL);
}

// Stores the value and releases the dependents (lock held). Answers whether a thread waits
// for the value: the caller then notifies task_finished once it has released the lock, so
// that the waiter does not wake only to block on the lock.
// A worker that finishes the task it took from a queue takes the next queued task itself
// (`worker_takes_next`), so the first dependent it queues needs no other worker woken: a
// chain of dependent tasks then runs on one worker without a wake-up per step.
[[nodiscard]] bool finish_task(TaskManager& manager, ManagerLock& lock, TaskObject* task,
                               vorpa_obj value, bool worker_takes_next) {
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
            const bool queued = dependent_exec->priority < kDedicatedPriority;
            enqueue_task(manager, lock, dependent, !(queued && worker_takes_next));
            if (queued) worker_takes_next = false;
        }
        dependent = next;
    }
    // Waking every waiter for each finished task would make a thread that waits for one task
    // of many wake for all of them.
    const bool awaited = exec->awaited;
    free_exec_data(exec);
    return awaited;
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
        if (finish_task(manager, lock, task, result, task == worker_task)) {
            lock.unlock();
            notify_finished(manager);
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

void worker_loop(TaskManager& manager) {
    ManagerLock lock(manager.mutex);
    manager.idle_workers += 1;
    for (;;) {
        if (manager.queued_tasks == 0) {
            if (manager.shutting_down) break;
            manager.queue_changed.wait(lock);
            continue;
        }
        const uint32_t busy = static_cast<uint32_t>(manager.workers.size()) - manager.idle_workers;
        if (!manager.shutting_down && busy >= manager.max_workers) {
            manager.queue_changed.wait(lock);
            continue;
        }
        TaskQueue& queue = manager.queues[manager.top_priority];
        if (queue.empty()) lean_internal_panic("task queue is empty");
        TaskObject* task = queue.pop();
        manager.queued_tasks -= 1;
        if (queue.empty()) {
            uint32_t priority = manager.top_priority;
            while (priority > 0 && manager.queues[priority].empty())
                --priority;
            manager.top_priority = priority;
        }
        manager.idle_workers -= 1;
        worker_task = task;
        run_task(manager, lock, task);
        worker_task = nullptr;
        manager.idle_workers += 1;
    }
    manager.idle_workers -= 1;
}

void task_worker_main(void* context) {
    worker_loop(*static_cast<TaskManager*>(context));
}

void dedicated_task_main(void* context) {
    TaskManager& manager = *the_manager.load(std::memory_order_acquire);
    ManagerLock lock(manager.mutex);
    run_task(manager, lock, static_cast<TaskObject*>(context));
    manager.dedicated_running -= 1;
    manager.dedicated_done.notify_all();
}

void start_task_worker(TaskManager& manager) {
    if (manager.shutting_down) return;
    pthread_t thread;
    const int error = start_thread(
        ThreadStart{"lean-task-worker", thread_stack_size(), task_worker_main, &manager}, &thread);
    if (error != 0) panic_with_system_error("cannot start a task worker thread: ", error);
    manager.workers.push_back(thread);
}

}  // namespace

TaskQueue::~TaskQueue() {
    std::free(items_);
}

void TaskQueue::push(TaskObject* task) {
    if (size_ == capacity_) {
        const size_t capacity = capacity_ == 0 ? 16 : capacity_ * 2;
        auto* items = static_cast<TaskObject**>(std::malloc(capacity * sizeof(TaskObject*)));
        if (items == nullptr) fatal_allocation_failure();
        for (size_t i = 0; i < size_; ++i)
            items[i] = items_[(head_ + i) % capacity_];
        std::free(items_);
        items_ = items;
        capacity_ = capacity;
        head_ = 0;
    }
    items_[(head_ + size_) % capacity_] = task;
    ++size_;
}

TaskObject* TaskQueue::pop() {
    TaskObject* task = items_[head_];
    head_ = (head_ + 1) % capacity_;
    --size_;
    return task;
}

TaskManager* task_manager() {
    return the_manager.load(std::memory_order_acquire);
}

TaskManager* start_task_manager(uint32_t limit) {
    if (task_manager() != nullptr) lean_internal_panic("the Lean task manager is already running");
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
    the_manager.store(manager, std::memory_order_release);
    return manager;
}

TaskManager* start_task_manager_from_env() {
    uint32_t limit = hardware_concurrency();
    if (const char* text = std::getenv("LEAN_NUM_THREADS")) {
        const Utf8Count checked =
            validate_utf8_count(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
        if (checked.valid) limit = static_cast<uint32_t>(parse_env_integer(text));
    }
    return start_task_manager(limit);
}

void ensure_task_manager() {
    std::call_once(manager_started, [] {
        if (task_manager() == nullptr) start_task_manager_from_env();
    });
}

void finalize_task_manager() {
    TaskManager* manager = task_manager();
    if (manager == nullptr) return;
    std::vector<pthread_t> workers;
    {
        ManagerLock lock(manager->mutex);
        manager->shutting_down = true;
        workers.swap(manager->workers);
    }
    manager->queue_changed.notify_all();
    for (pthread_t worker : workers)
        pthread_join(worker, nullptr);
    {
        ManagerLock lock(manager->mutex);
        manager->dedicated_done.wait(lock, [manager] { return manager->dedicated_running == 0; });
    }
    the_manager.store(nullptr, std::memory_order_release);
    retired_manager = manager;
}

TaskManager& require_task_manager() {
    TaskManager* manager = task_manager();
    if (manager == nullptr) panic_not_running();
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

void enqueue_task(TaskManager& manager, ManagerLock& lock, TaskObject* task, bool wake_worker) {
    TaskExecData* exec = task->exec;
    if (exec == nullptr) lean_internal_panic("enqueued task has no execution data");
    const uint32_t priority = exec->priority;
    if (priority == kSyncPriority) {
        run_task(manager, lock, task);
    } else if (priority < kDedicatedPriority) {
        if (priority > manager.top_priority) manager.top_priority = priority;
        manager.queues[priority].push(task);
        manager.queued_tasks += 1;
        if (!wake_worker) return;
        if (manager.idle_workers > 0 || manager.workers.size() >= manager.max_workers) {
            manager.queue_changed.notify_one();
        } else {
            start_task_worker(manager);
        }
    } else {
        manager.dedicated_running += 1;
        const int error = start_detached_thread(
            ThreadStart{"lean-dedicated-task", thread_stack_size(), dedicated_task_main, task});
        if (error != 0) panic_with_system_error("cannot start a dedicated task thread: ", error);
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
        if (task_value(task) == nullptr) {
            if (finish_task(*manager, lock, task, value, false)) {
                lock.unlock();
                notify_finished(*manager);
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
    exec->canceled = true;
    if (lock.owns_lock()) lock.unlock();
    free_dead_dependents(dependents);
    if (closure != nullptr) vorpa_dec(closure);
    // With a manager, whoever reaches the task next frees it (the worker that takes it from a
    // queue, the thread running it, or the finish of the task it waits for).
    if (manager == nullptr) free_task_record(task, exec);
}

FinishedTaskBatch::FinishedTaskBatch() {
    ++finished_batch.depth;
}

FinishedTaskBatch::~FinishedTaskBatch() {
    if (--finished_batch.depth != 0 || !finished_batch.owed) return;
    finished_batch.owed = false;
    if (TaskManager* manager = task_manager()) manager->task_finished.notify_all();
}

TaskObject* running_task() {
    return as_task(current_task().task);
}

vorpa_obj task_get(vorpa_obj o) {
    TaskObject* task = as_task(o);
    if (vorpa_obj value = task_value(task)) return value;
    TaskManager* manager = task_manager();
    if (manager == nullptr) panic_not_running();
    ManagerLock lock(manager->mutex);
    if (vorpa_obj value = task_value(task)) return value;
    bool raised = false;
    if (TaskObject* current = running_task()) {
        const uint32_t priority = current->exec->priority;
        if (priority == kSyncPriority) {
            // Fatal only under the panic settings; otherwise the wait goes on as it is.
            raise_lean_panic("`Task.get` called from a `(sync := true)` task");
        } else if (priority < kDedicatedPriority) {
            manager->max_workers += 1;
            raised = true;
            if (manager->idle_workers > 0) {
                manager->queue_changed.notify_one();
            } else {
                start_task_worker(*manager);
            }
        }
    }
    mark_awaited(task);
    manager->task_finished.wait(lock, [task] { return task_value(task) != nullptr; });
    if (raised) manager->max_workers -= 1;
    return task_value(task);
}

}  // namespace vorpa::runtime
