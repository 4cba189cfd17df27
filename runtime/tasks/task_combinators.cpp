/*
 * Implements Lean's Task and IO task primitives over the task manager. Spawn, map and bind wrap
 * the work in a closure, make a new task of it, and either queue it or attach it to its source
 * task. Without a manager, or for a sync step whose source is already finished, the work runs at
 * once on the calling thread. A map or bind step receives its source task and takes the value with
 * a reference of its own. A bind step whose continuation gives an unfinished task swaps the
 * running task's closure for one that forwards that task's value. The IO variants turn each IO
 * result into Lean's Except before it becomes a task's value.
 */
#include "runtime/tasks/task_combinators.h"

#include "runtime/core/alloc.h"
#include "runtime/core/constructors.h"
#include "runtime/core/object.h"
#include "runtime/core/panic.h"
#include "runtime/core/thread_state.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/io/io_result.h"
#include "runtime/tasks/thread.h"

namespace vorpa::runtime {
namespace {

// A task's value with a reference of its own; the task (consumed) is released.
vorpa_obj take_task_value(vorpa_obj task) {
    // The value is borrowed from the task, so its own reference is taken before the task is
    // released, since dropping the task's last reference could free the value.
    vorpa_obj value = task_value(as_task(task));
    vorpa_inc(value);
    vorpa_dec(task);
    return value;
}

// Runs as the mapped task's closure with f and the source task captured; the third argument, the
// one a task closure is run with, is ignored.
vorpa_obj map_step(vorpa_obj f, vorpa_obj task, vorpa_obj) {
    return vorpa_apply_1(f, take_task_value(task));
}

// What a bind step leaves behind: when the task runs again, it yields the captured inner task's
// value.
vorpa_obj bind_forward(vorpa_obj task, vorpa_obj) {
    return take_task_value(task);
}

vorpa_obj bind_step(vorpa_obj task, vorpa_obj f, vorpa_obj) {
    vorpa_obj next = vorpa_apply_1(f, take_task_value(task));
    // f must give a task object; a scalar or any other object is a panic.
    if (vorpa_is_scalar(next) || object_tag(next) != ObjectTag::Task) {
        lean_internal_panic("Task.bind continuation did not return a task");
    }
    // An inner task that is already finished gives its value now, so the bound task finishes in
    // this run.
    if (task_value(as_task(next)) != nullptr) return take_task_value(next);
    TaskObject* current = running_task();
    if (current == nullptr) lean_internal_panic("Task.bind continuation ran outside a task");
    // Otherwise the running task takes on a closure that forwards the inner task's value, and
    // returning nullptr leaves it without a value for now; the closure is marked shared because
    // another thread may run it.
    vorpa_obj forward = closure_with_args(reinterpret_cast<void*>(bind_forward), 2, &next, 1);
    vorpa_mark_mt(forward);
    // Stored under the lock, so a deactivation of the current task either happened before
    // (and run_task releases the closure) or sees it.
    ManagerLock lock = lock_task_manager(require_task_manager());
    current->exec->closure = forward;
    return nullptr;
}

// The value of an unfinished source needs a manager.
vorpa_obj apply_now(vorpa_obj f, vorpa_obj task) {
    // task_get returns at once for a finished task and panics without a manager; its borrowed
    // result is dropped, and take_task_value reads the value again with its own reference.
    task_get(task);
    return vorpa_apply_1(f, take_task_value(task));
}

// An IO result as Lean's Except: tag 1 for the value, tag 0 for the error.
vorpa_obj io_result_to_except(vorpa_obj result) {
    // Example: an IO success (tag 0) becomes tag 1, and any other tag becomes 0. An unshared
    // result is retagged in place with its field kept; a shared one is copied into a fresh
    // one-field constructor and released.
    const uint8_t tag = vorpa_ptr_tag(result) == 0 ? 1 : 0;
    if (vorpa_is_exclusive(result)) {
        vorpa_ctor_set_tag(result, tag);
        return result;
    }
    vorpa_obj field = vorpa_ctor_get(result, 0);
    vorpa_inc(field);
    vorpa_dec(result);
    ++thread_state().heartbeats;
    vorpa_obj except = vorpa_alloc_ctor(tag, 1, 0);
    vorpa_ctor_set(except, 0, field);
    return except;
}

bool io_result_is_ok(vorpa_obj result) {
    return vorpa_ptr_tag(result) == 0;
}

// Captures the action; the second argument is the task's run argument and is ignored.
vorpa_obj io_action_step(vorpa_obj action, vorpa_obj) {
    return io_result_to_except(run_io_action(action));
}

// Captures f; map_step calls it with the source's value, so the stored Except comes from applying
// f to that value.
vorpa_obj io_map_step(vorpa_obj f, vorpa_obj value) {
    return io_result_to_except(apply_io_action(f, value));
}

// The continuation of an IO bind gives a task, or fails; a failure becomes a finished task
// holding the error.
vorpa_obj io_bind_step(vorpa_obj f, vorpa_obj value) {
    vorpa_obj result = apply_io_action(f, value);
    if (io_result_is_ok(result)) {
        vorpa_obj task = vorpa_ctor_get(result, 0);
        vorpa_inc(task);
        vorpa_dec(result);
        return task;
    }
    return task_pure(io_result_to_except(result));
}

// The arity counts every parameter; the captured arguments fill the first ones in order, as
// map_step(f, task, _) shows.
vorpa_obj closure_of(void* code, uint16_t arity, vorpa_obj a) {
    return closure_with_args(code, arity, &a, 1);
}

vorpa_obj closure_of(void* code, uint16_t arity, vorpa_obj a, vorpa_obj b) {
    const vorpa_obj args[] = {a, b};
    return closure_with_args(code, arity, args, 2);
}

// A boxed priority: 9 and above, big numbers included, ask for a dedicated thread.
uint32_t unbox_priority(vorpa_obj priority) {
    // Example: box(3) gives 3, box(12) gives kDedicatedPriority, and a boxed big number is
    // released and also gives kDedicatedPriority.
    if (!vorpa_is_scalar(priority)) {
        vorpa_dec(priority);
        return kDedicatedPriority;
    }
    const size_t value = vorpa_unbox(priority);
    return value < kDedicatedPriority ? static_cast<uint32_t>(value) : kDedicatedPriority;
}

// Lists of tasks: List.cons has tag 1 with head and tail; List.nil is box(0).
vorpa_obj first_finished(vorpa_obj tasks) {
    // Gives the first task in list order that has a value, borrowed from the list, or nullptr when
    // none has one or the list is empty.
    for (vorpa_obj cell = tasks; !vorpa_is_scalar(cell); cell = vorpa_ctor_get(cell, 1)) {
        vorpa_obj task = vorpa_ctor_get(cell, 0);
        if (task_value(as_task(task)) != nullptr) return task;
    }
    return nullptr;
}

}  // namespace

vorpa_obj task_pure(vorpa_obj value) {
    return finished_task(value);
}

// Without a manager the closure is applied to box(0) now and its result is the value of a finished
// task; otherwise enqueue_task, under the lock, queues the new task, runs a sync-priority task at
// once, or starts a dedicated thread for it.
vorpa_obj task_spawn(vorpa_obj closure, uint32_t priority, bool keep_alive) {
    TaskManager* manager = task_manager();
    if (manager == nullptr) return finished_task(vorpa_apply_1(closure, vorpa_box(0)));
    vorpa_obj task = new_task(closure, priority, keep_alive);
    ManagerLock lock = lock_task_manager(*manager);
    enqueue_task(*manager, lock, as_task(task));
    return task;
}

vorpa_obj task_map(vorpa_obj f, vorpa_obj task, uint32_t priority, bool sync, bool keep_alive) {
    TaskManager* manager = task_manager();
    const bool finished = task_value(as_task(task)) != nullptr;
    // Here f applies to the source's value on this thread; a sync step whose source is unfinished
    // still gets a task, at kSyncPriority.
    if (manager == nullptr || (sync && finished)) return finished_task(apply_now(f, task));
    vorpa_obj step = closure_of(reinterpret_cast<void*>(map_step), 3, f, task);
    vorpa_obj mapped = new_task(step, sync ? kSyncPriority : priority, keep_alive);
    add_dependent(*manager, as_task(task), as_task(mapped));
    return mapped;
}

vorpa_obj task_bind(vorpa_obj task, vorpa_obj f, uint32_t priority, bool sync, bool keep_alive) {
    TaskManager* manager = task_manager();
    const bool finished = task_value(as_task(task)) != nullptr;
    // The immediate result is the task f returns itself, not a new task around it.
    if (manager == nullptr || (sync && finished)) return apply_now(f, task);
    vorpa_obj step = closure_of(reinterpret_cast<void*>(bind_step), 3, task, f);
    vorpa_obj bound = new_task(step, sync ? kSyncPriority : priority, keep_alive);
    add_dependent(*manager, as_task(task), as_task(bound));
    return bound;
}

// Waits for the value, then takes its own reference and releases the task.
vorpa_obj task_get_own(vorpa_obj task) {
    task_get(task);
    return take_task_value(task);
}

vorpa_obj wait_any(TaskManager* manager, vorpa_obj tasks) {
    if (vorpa_obj task = first_finished(tasks)) return task;
    // Without a manager every task is finished: the list holds none only when it is empty,
    // which Lean rules out.
    if (manager == nullptr) lean_internal_panic("the Lean task manager is not running");
    ManagerLock lock = lock_task_manager(*manager);
    vorpa_obj found = nullptr;
    for (vorpa_obj cell = tasks; !vorpa_is_scalar(cell); cell = vorpa_ctor_get(cell, 1)) {
        TaskObject* task = as_task(vorpa_ctor_get(cell, 0));
        // A task found finished is found again by the wait's first look.
        if (task_value(task) != nullptr || !mark_awaited_by_any(task)) break;
    }
    // The predicate is checked before the first sleep and after every wake-up, and it leaves the
    // finished task in `found`.
    manager->any_task_finished.wait(lock,
                                    [&] { return (found = first_finished(tasks)) != nullptr; });
    return found;
}

TaskState get_task_state(TaskManager* manager, vorpa_obj task) {
    ManagerLock lock;
    if (manager != nullptr) lock = lock_task_manager(*manager);
    // A promise's task keeps its record once resolved.
    if (task_value(as_task(task)) != nullptr) return TaskState::Finished;
    // An unfinished task with no closure is reported as running, and one with a closure as
    // waiting.
    return as_task(task)->exec->closure == nullptr ? TaskState::Running : TaskState::Waiting;
}

// Only sets the flag; the task sees it through check_canceled, and a task that never checks runs
// on.
void cancel_task(TaskManager* manager, vorpa_obj task) {
    ManagerLock lock;
    if (manager != nullptr) lock = lock_task_manager(*manager);
    // A promise resolved without the lock keeps its record: the value says it finished, and
    // canceling a finished task reaches none of its dependents.
    if (task_value(as_task(task)) == nullptr)
        as_task(task)->exec->canceled.store(true, std::memory_order_relaxed);
}

bool check_canceled() {
    TaskObject* current = running_task();
    if (current == nullptr) return false;
    if (current->exec == nullptr) lean_internal_panic("the current task has no execution data");
    // The task's own flag is read without the lock; only `shutting_down` is read under the manager
    // lock.
    if (current->exec->canceled.load(std::memory_order_relaxed)) return true;
    TaskManager* manager = task_manager();
    if (manager == nullptr) return false;
    ManagerLock lock = lock_task_manager(*manager);
    return manager->shutting_down;
}

// The action is applied to box(0) as its final argument; apply_io_action does the same after the
// value.
vorpa_obj run_io_action(vorpa_obj action) {
    return vorpa_apply_1(action, vorpa_box(0));
}

vorpa_obj apply_io_action(vorpa_obj f, vorpa_obj value) {
    return vorpa_apply_2(f, value, vorpa_box(0));
}

}  // namespace vorpa::runtime

using namespace vorpa::runtime;

extern "C" vorpa_obj vorpa_lean_task_pure(vorpa_obj value) {
    return task_pure(value);
}

// These pure entry points pass keep_alive false; the IO entry points below pass true.
extern "C" vorpa_obj vorpa_lean_task_spawn(vorpa_obj closure, vorpa_obj priority) {
    return task_spawn(closure, unbox_priority(priority), false);
}

extern "C" vorpa_obj vorpa_lean_task_map(vorpa_obj f, vorpa_obj task, vorpa_obj priority,
                                         uint8_t sync) {
    return task_map(f, task, unbox_priority(priority), sync != 0, false);
}

extern "C" vorpa_obj vorpa_lean_task_bind(vorpa_obj task, vorpa_obj f, vorpa_obj priority,
                                          uint8_t sync) {
    return task_bind(task, f, unbox_priority(priority), sync != 0, false);
}

extern "C" vorpa_obj vorpa_lean_task_get_own(vorpa_obj task) {
    return task_get_own(task);
}

// The action runs inside io_action_step, so the task's value is an Except and the task is created
// as a successful IO result.
extern "C" vorpa_obj vorpa_lean_io_as_task(vorpa_obj action, vorpa_obj priority) {
    vorpa_obj step = closure_of(reinterpret_cast<void*>(io_action_step), 2, action);
    return io_result_ok(task_spawn(step, unbox_priority(priority), true));
}

extern "C" vorpa_obj vorpa_lean_io_map_task(vorpa_obj f, vorpa_obj task, vorpa_obj priority,
                                            uint8_t sync) {
    // map_step calls this step with the source's value, and io_map_step applies f and converts the
    // IO result.
    vorpa_obj step = closure_of(reinterpret_cast<void*>(io_map_step), 2, f);
    return io_result_ok(task_map(step, task, unbox_priority(priority), sync != 0, true));
}

extern "C" vorpa_obj vorpa_lean_io_bind_task(vorpa_obj task, vorpa_obj f, vorpa_obj priority,
                                             uint8_t sync) {
    // In the immediate case the task that io_bind_step gives is the result itself, which holds the
    // error when f failed.
    vorpa_obj step = closure_of(reinterpret_cast<void*>(io_bind_step), 2, f);
    return io_result_ok(task_bind(task, step, unbox_priority(priority), sync != 0, true));
}

extern "C" uint8_t vorpa_lean_io_check_canceled(void) {
    return check_canceled() ? 1 : 0;
}

extern "C" vorpa_obj vorpa_lean_io_cancel(vorpa_obj task) {
    cancel_task(task_manager(), task);
    return io_result_ok_unit();
}

extern "C" uint8_t vorpa_lean_io_get_task_state(vorpa_obj task) {
    return static_cast<uint8_t>(get_task_state(task_manager(), task));
}

extern "C" vorpa_obj vorpa_lean_io_wait(vorpa_obj task) {
    return io_result_ok(task_get_own(task));
}

extern "C" vorpa_obj vorpa_lean_io_wait_any(vorpa_obj tasks) {
    // Both the list and the task wait_any gives are borrowed, so the value gets its own reference
    // for the IO result.
    vorpa_obj value = task_value(as_task(wait_any(task_manager(), tasks)));
    vorpa_inc(value);
    return io_result_ok(value);
}

// The unit argument is consumed.
extern "C" uint32_t vorpa_lean_internal_get_hardware_concurrency(vorpa_obj unit) {
    vorpa_dec(unit);
    return hardware_concurrency();
}
