#pragma once

// What both task managers (the threaded one and wasm32-wasip1's, which runs tasks on the one
// thread) do alike: a task's object and execution record, running it, its dependents, its value
// and its deactivation (task_manager.h's functions for these are defined here too). They differ
// in where a started task waits to run (enqueue_task) and in how Task.get waits (task_get).

#include <cstdint>

#include "runtime/tasks/task_manager.h"

namespace vorpa::runtime {

[[noreturn]] void panic_task_manager_not_running();

// Frees a task that nobody can reach any more, with its record, which shares its block.
void free_task_record(TaskObject* task);

// Frees the dependents of a task that will never have a value; they must all be dead.
void free_dead_dependents(TaskObject* dependent);

// Stores the task's value for every thread that reads it. The finisher publishes last: a
// thread that sees the value may free the task.
void publish_value(TaskObject* task, vorpa_obj value);

// The task's execution record, which the task no longer holds.
TaskExecData* take_exec(TaskObject* task);

// Runs a task that was waiting to run, with the manager's lock held (and released while the
// task's closure runs); a task re-armed by a bind step waits for the task it names.
// `worker_takes_next`: the caller is a worker that takes the next queued task itself once
// this one is done.
void run_task(TaskManager& manager, ManagerLock& lock, TaskObject* task,
              bool worker_takes_next = false);

}  // namespace vorpa::runtime
