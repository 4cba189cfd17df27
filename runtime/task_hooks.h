#pragma once

// Where the object model hands task and promise objects to the task manager: the release of
// a promise resolves its task, the release of a task deactivates it, and the graph markings
// wait for a task's value. Until the task manager exists no task or promise object can be
// made, so reaching one of these is a broken invariant.

#include "runtime/vorpa_api.h"

namespace vorpa::runtime {

// Stores `value` (consumed) as the task's value unless it already has one.
void resolve_task(vorpa_obj task, vorpa_obj value);

// Called when a task's count reaches zero; frees the task.
void deactivate_task(vorpa_obj task);

// Waits for the task's value and returns it borrowed.
vorpa_obj task_get(vorpa_obj task);

}  // namespace vorpa::runtime
