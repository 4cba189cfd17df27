#include "runtime/tasks/task_manager.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "runtime/core/alloc.h"
#include "runtime/core/object.h"
#include "runtime/core/panic.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/io/init.h"
#include "runtime/io/lean_panic.h"
#include "runtime/tasks/task_records.h"
#include "runtime/tasks/thread.h"
#include "runtime/values/utf8.h"

namespace vorpa::runtime {
namespace {

std::atomic<TaskManager*> the_manager{nullptr};
std::once_flag manager_started;
// A finalized manager is kept and reused by the next start rather than freed: a thread that
// has just finished a dedicated task may still be leaving the manager's mutex.
TaskManager* retired_manager = nullptr;

[[noreturn]] void panic_with_system_error(const char* prefix, int error) {
    const std::string message = std::string(prefix) + thread_error_text(error);
    lean_internal_panic(message.c_str());
}

void start_task_worker(TaskManager& manager);

// Sleeps on queue_changed, counted so that enqueue_task wakes a worker only when one sleeps
// that no wake-up is on its way to.
void sleep_until_queue_changes(TaskManager& manager, ManagerLock& lock) {
    manager.sleeping_workers += 1;
    manager.queue_changed.wait(lock);
    manager.sleeping_workers -= 1;
    if (manager.wakes_in_flight > 0) manager.wakes_in_flight -= 1;
}

// A worker that ran out of tasks looks for a new one for a short while before it sleeps: a
// server's tasks come in bursts (a task per message the loop read), and a sleeping worker
// costs a wake-up per task, paid by the thread that queued it.
bool task_queued_soon(TaskManager& manager, ManagerLock& lock) {
    constexpr auto kLookFor = std::chrono::microseconds(20);
    lock.unlock();
    const auto start = std::chrono::steady_clock::now();
    while (__atomic_load_n(&manager.queued_tasks, __ATOMIC_RELAXED) == 0 &&
           std::chrono::steady_clock::now() - start < kLookFor) {
        sched_yield();
    }
    lock.lock();
    // Read again under the lock: a task queued after the last look woke nobody, as this
    // worker was not asleep.
    return manager.queued_tasks != 0;
}

void wake_sleeping_worker(TaskManager& manager) {
    if (manager.sleeping_workers <= manager.wakes_in_flight) return;
    manager.wakes_in_flight += 1;
    manager.queue_changed.notify_one();
}

// After a task left a queue: no queue above top_priority holds one.
void task_left_queue(TaskManager& manager, TaskObject* task) {
    __atomic_store_n(&manager.queued_tasks, manager.queued_tasks - 1, __ATOMIC_RELAXED);
    task->exec->queued = false;
    uint32_t priority = manager.top_priority;
    while (priority > 0 && manager.queues[priority].empty())
        --priority;
    manager.top_priority = priority;
}

TaskObject* pop_queued_task(TaskManager& manager) {
    TaskQueue& queue = manager.queues[manager.top_priority];
    if (queue.empty()) lean_internal_panic("task queue is empty");
    TaskObject* task = queue.pop();
    task_left_queue(manager, task);
    return task;
}

void worker_loop(TaskManager& manager) {
    ManagerLock lock(manager.mutex);
    manager.idle_workers += 1;
    for (;;) {
        if (manager.queued_tasks == 0) {
            if (manager.shutting_down) break;
            // The shutdown's wake-up may have come while this worker looked.
            if (!task_queued_soon(manager, lock) && !manager.shutting_down) {
                sleep_until_queue_changes(manager, lock);
            }
            continue;
        }
        const uint32_t busy = static_cast<uint32_t>(manager.workers.size()) - manager.idle_workers;
        if (!manager.shutting_down && busy >= manager.max_workers) {
            sleep_until_queue_changes(manager, lock);
            continue;
        }
        TaskObject* task = pop_queued_task(manager);
        manager.idle_workers -= 1;
        run_task(manager, lock, task, /*worker_takes_next=*/true);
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

void TaskQueue::remove(TaskObject* task) {
    size_t i = 0;
    while (i < size_ && items_[(head_ + i) % capacity_] != task)
        ++i;
    if (i == size_) lean_internal_panic("a queued task is missing from its queue");
    // The tasks before it move up one place: a waiter mostly takes one near the head.
    for (; i > 0; --i)
        items_[(head_ + i) % capacity_] = items_[(head_ + i - 1) % capacity_];
    head_ = (head_ + 1) % capacity_;
    --size_;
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

void enqueue_task(TaskManager& manager, ManagerLock& lock, TaskObject* task, bool wake_worker) {
    TaskExecData* exec = task->exec;
    if (exec == nullptr) lean_internal_panic("enqueued task has no execution data");
    const uint32_t priority = exec->priority;
    if (priority == kSyncPriority) {
        run_task(manager, lock, task);
    } else if (priority < kDedicatedPriority) {
        if (priority > manager.top_priority) manager.top_priority = priority;
        manager.queues[priority].push(task);
        __atomic_store_n(&manager.queued_tasks, manager.queued_tasks + 1, __ATOMIC_RELAXED);
        exec->queued = true;
        if (!wake_worker) return;
        if (manager.idle_workers > 0 || manager.workers.size() >= manager.max_workers) {
            wake_sleeping_worker(manager);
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

namespace {

// A task that no worker has taken yet runs on the thread that waits for it: no worker is
// woken for it and the waiter does not sleep.
void run_queued_task_here(TaskManager& manager, ManagerLock& lock, TaskObject* task) {
    manager.queues[task->exec->priority].remove(task);
    task_left_queue(manager, task);
    run_task(manager, lock, task);
}

}  // namespace

vorpa_obj task_get(vorpa_obj o) {
    TaskObject* task = as_task(o);
    if (vorpa_obj value = task_value(task)) return value;
    TaskManager* manager = task_manager();
    if (manager == nullptr) panic_task_manager_not_running();
    ManagerLock lock(manager->mutex);
    if (vorpa_obj value = task_value(task)) return value;
    TaskObject* current = running_task();
    if (current != nullptr && current->exec->priority == kSyncPriority) {
        // Fatal only under the panic settings; otherwise the wait goes on as it is.
        raise_lean_panic("`Task.get` called from a `(sync := true)` task");
    }
    if (task->exec->queued) {
        run_queued_task_here(*manager, lock, task);
        // A bind step re-armed the task to wait for another one: wait for it as for any.
        if (vorpa_obj value = task_value(task)) return value;
    }
    if (!mark_awaited(task)) return task_value(task);
    bool raised = false;
    if (current != nullptr) {
        const uint32_t priority = current->exec->priority;
        if (priority < kDedicatedPriority) {
            manager->max_workers += 1;
            raised = true;
            if (manager->idle_workers > 0) {
                wake_sleeping_worker(*manager);
            } else {
                start_task_worker(*manager);
            }
        }
    }
    if (task->exec->promise) {
        if (const LoopWaiting* waiting = loop_waiting()) {
            lock.unlock();
            waiting->poll_until_finished(task);
            lock.lock();
        }
    }
    manager->task_finished[wait_stripe(task)].wait(lock,
                                                   [task] { return task_value(task) != nullptr; });
    if (raised) manager->max_workers -= 1;
    return task_value(task);
}

}  // namespace vorpa::runtime
