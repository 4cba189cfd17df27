#pragma once

// The process-wide task manager: worker threads serving nine priority queues, one dedicated
// thread per task of priority 9 or more, and synchronous runs for priority -1. A task that
// needs another task's value waits in that task's list of dependents. A promise is a task
// without a closure that is resolved from outside (resolve_task), for instance by the event
// loop.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include <pthread.h>

#include "runtime/core/object.h"
#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {

struct TaskExecData;

// Tag 252. `value` is written once. `exec` is null once a task that ran has finished; a
// promise's task keeps it, so that its resolver, which holds a reference, can publish the
// value without the manager's lock: the value alone says that a task has finished.
struct TaskObject {
    vorpa_object header;
    vorpa_obj value;
    TaskExecData* exec;
};

inline constexpr uint32_t kSyncPriority = 0xFFFFFFFFu;  // runs on the thread that enqueues it
inline constexpr uint32_t kDedicatedPriority = 9;       // and above: a thread of its own
inline constexpr uint32_t kQueuedPriorities = 9;        // 0 ... 8

// In its task's block, after the task; every field but `closure` of a running task is guarded
// by the manager's mutex. `canceled` is written under it too, but the task's own thread reads it
// without it (IO.checkCanceled), so it is atomic; so is `watched`, which a promise's resolver
// reads without it.
struct TaskExecData {
    vorpa_obj closure;  // applied to unit; null while running, for promises, after deactivation
    TaskObject* dependents;      // tasks waiting for this one's value, newest first
    TaskObject* next_dependent;  // the next task in the list this task is in
    uint32_t priority;
    std::atomic<bool> canceled;
    bool keep_alive;      // the task holds a reference to itself until its closure gives a value
    bool deactivated;     // every outside reference went away before the task finished
    bool awaited;         // a thread waits in task_get for this task's value
    bool awaited_by_any;  // a thread waits in wait_any for this or another task's value
    bool queued;          // in one of the manager's queues, taken by no worker yet
    bool promise;         // finished only by resolve_task, never run
    // A dependent or a waiting thread registered on the unfinished promise: its resolver
    // takes the lock after publishing the value only then. Never cleared.
    std::atomic<bool> watched;
};

// A FIFO of tasks that keeps its storage once grown.
class TaskQueue {
  public:
    TaskQueue() = default;
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;
    ~TaskQueue();

    bool empty() const { return size_ == 0; }
    void push(TaskObject* task);
    TaskObject* pop();
    // Takes `task` out of the queue, keeping the order of the others.
    void remove(TaskObject* task);

  private:
    TaskObject** items_ = nullptr;
    size_t capacity_ = 0;
    size_t head_ = 0;
    size_t size_ = 0;
};

// A thread waiting in task_get sleeps on its task's stripe of task_finished, so that a
// finished task wakes the threads waiting for it (and rarely one waiting for another task),
// not every waiting thread.
inline constexpr uint32_t kWaitStripes = 64;

inline uint32_t wait_stripe(const TaskObject* task) {
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(task) * 0x9E3779B97F4A7C15ull) >> 58);
}

// The waiting threads a finished task's value must wake.
struct WaitersToWake {
    uint64_t stripes = 0;  // a bit per stripe of task_finished
    bool any = false;      // any_task_finished's
    bool empty() const { return stripes == 0 && !any; }
    void add(const WaitersToWake& other) {
        stripes |= other.stripes;
        any = any || other.any;
    }
};

struct TaskManager {
    explicit TaskManager(uint32_t limit) : max_workers(limit) {}

    std::mutex mutex;  // guards everything below and every dependents list
    std::vector<pthread_t> workers;
    TaskQueue queues[kQueuedPriorities];
    uint32_t idle_workers = 0;
    // Workers asleep on queue_changed, and the wake-ups sent to them that none has taken yet:
    // a task queued while a wake-up is on its way needs no other.
    uint32_t sleeping_workers = 0;
    uint32_t wakes_in_flight = 0;
    uint32_t max_workers;  // raised by one while a worker waits in task_get
    uint32_t dedicated_running = 0;
    uint32_t queued_tasks = 0;  // written under the mutex; a looking worker reads it without it
    uint32_t top_priority = 0;  // no queue above it holds a task
    bool shutting_down = false;
    std::condition_variable queue_changed;
    std::condition_variable task_finished[kWaitStripes];
    std::condition_variable any_task_finished;
    std::condition_variable dedicated_done;
};

using ManagerLock = std::unique_lock<std::mutex>;

inline TaskObject* as_task(vorpa_obj o) {
    return reinterpret_cast<TaskObject*>(o);
}

inline vorpa_obj task_value(const TaskObject* task) {
    return __atomic_load_n(&task->value, __ATOMIC_ACQUIRE);
}

// The task's value, ordered with every other sequentially consistent access.
inline vorpa_obj task_value_seq_cst(const TaskObject* task) {
    return __atomic_load_n(&task->value, __ATOMIC_SEQ_CST);
}

// The running manager, or null (none started, LEAN_NUM_THREADS gave 0, or finalized).
TaskManager* task_manager();

// Starts the manager with a worker limit; a limit of 0 starts nothing and gives null. A
// second start is an internal panic.
TaskManager* start_task_manager(uint32_t limit);
// The limit from LEAN_NUM_THREADS, else hardware_concurrency().
TaskManager* start_task_manager_from_env();
// Once per process: starts the manager from the environment unless one runs.
void ensure_task_manager();
// Stops the workers once the queues are empty and waits for the dedicated threads.
void finalize_task_manager();

// The manager; none is the internal panic "the Lean task manager is not running".
TaskManager& require_task_manager();
ManagerLock lock_task_manager(TaskManager& manager);

// A shared task (count -1, or -2 with keep_alive) that runs `closure` (consumed) once enqueued.
vorpa_obj new_task(vorpa_obj closure, uint32_t priority, bool keep_alive);
// A finished task holding `value` (consumed), single-threaded.
vorpa_obj finished_task(vorpa_obj value);
// A shared task without a closure that only resolve_task finishes: the task of a promise.
vorpa_obj new_pending_task();

// Schedules a task by its priority (lock held; a priority -1 task runs before it returns).
// `wake_worker` false leaves a queued task to a worker that is sure to take a task next.
void enqueue_task(TaskManager& manager, ManagerLock& lock, TaskObject* task,
                  bool wake_worker = true);
// The task is enqueued once `source` has a value.
void add_dependent(TaskManager& manager, TaskObject* source, TaskObject* task);

// With the lock held, on a task seen unfinished, after registering on it: answers whether it
// is still unfinished. A promise is resolved without the lock (resolve_task): its resolver
// publishes the value and then reads `watched`, taking the lock to release what registered
// only when it is set; a registration sets it and then reads the value again. Both sides are
// sequentially consistent, so one sees the other. A registration that finds the value treats
// the task as finished: a dependent is enqueued instead of listed, a waiter does not wait (its
// mark, left in place, costs a spurious wake-up at most).
inline bool still_unfinished_once_watched(TaskObject* task) {
    TaskExecData* exec = task->exec;
    if (!exec->promise) return true;  // finished only under the lock
    exec->watched.store(true, std::memory_order_seq_cst);
    return task_value_seq_cst(task) == nullptr;
}
// With the lock held, on an unfinished task: a thread is about to wait in task_get for it, so
// its finish must notify the task's stripe of task_finished. False: the task has finished
// meanwhile and the thread must not wait.
[[nodiscard]] inline bool mark_awaited(TaskObject* task) {
    task->exec->awaited = true;
    return still_unfinished_once_watched(task);
}
// The same for a thread about to wait on any_task_finished.
[[nodiscard]] inline bool mark_awaited_by_any(TaskObject* task) {
    task->exec->awaited_by_any = true;
    return still_unfinished_once_watched(task);
}

// resolve_task, deactivate_task and task_get are declared in core/object.h.

// How the event loop, once started, takes part in waiting for a promise: the waiting thread
// runs the loop's work itself instead of sleeping while the loop's thread does it.
struct LoopWaiting {
    // Polls until the promise has a value and answers true, or answers false at once or
    // later without it (the caller then waits as for any task).
    bool (*poll_until_finished)(const TaskObject* promise);
    // A task that a thread waits for has its value: a waiter in the poll must see it.
    void (*task_finished)();
};
void set_loop_waiting(const LoopWaiting* waiting);
const LoopWaiting* loop_waiting();

// While one lives on a thread, the wake-ups of threads waiting for the tasks the thread
// finishes are held back and sent at once when the outermost ends: the event loop resolves a
// batch of promises under its own lock and ends the batch after leaving it, so that a woken
// waiter neither wakes once per promise nor blocks at once on that lock.
class FinishedTaskBatch {
  public:
    FinishedTaskBatch();
    ~FinishedTaskBatch();
    FinishedTaskBatch(const FinishedTaskBatch&) = delete;
    FinishedTaskBatch& operator=(const FinishedTaskBatch&) = delete;
};

// The task whose closure the calling thread runs, or null.
TaskObject* running_task();

}  // namespace vorpa::runtime
