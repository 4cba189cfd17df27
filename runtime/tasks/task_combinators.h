#pragma once

// The Lean-facing task operations on the task manager: spawning, mapping, binding, waiting,
// task states and cancellation. Without a manager (LEAN_NUM_THREADS gave 0) spawning,
// mapping and binding compute at once on the calling thread and give finished tasks.

#include <cstdint>

#include "runtime/core/vorpa_api.h"
#include "runtime/tasks/task_manager.h"

namespace vorpa::runtime {

// Arguments are consumed unless marked borrowed.
vorpa_obj task_pure(vorpa_obj value);
vorpa_obj task_spawn(vorpa_obj closure, uint32_t priority, bool keep_alive);
vorpa_obj task_map(vorpa_obj f, vorpa_obj task, uint32_t priority, bool sync, bool keep_alive);
vorpa_obj task_bind(vorpa_obj task, vorpa_obj f, uint32_t priority, bool sync, bool keep_alive);
vorpa_obj task_get_own(vorpa_obj task);

// The first finished task of a non-empty Lean list of tasks (borrowed, and so is the result),
// waiting until one finishes.
vorpa_obj wait_any(TaskManager* manager, vorpa_obj tasks);

enum class TaskState : uint8_t { Waiting = 0, Running = 1, Finished = 2 };
TaskState get_task_state(TaskManager* manager, vorpa_obj task /* borrowed */);
void cancel_task(TaskManager* manager, vorpa_obj task /* borrowed */);
// Whether the task the calling thread runs was canceled, or the manager shuts down.
bool check_canceled();

// The IO result of running an IO action, and of applying an IO function to a value.
vorpa_obj run_io_action(vorpa_obj action);
vorpa_obj apply_io_action(vorpa_obj f, vorpa_obj value);

}  // namespace vorpa::runtime
