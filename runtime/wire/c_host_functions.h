#pragma once

// C host functions: functions written in C against the value API that Lean code calls, made
// by vorpa_host_function_new and vorpa_value_function. Each lives in a process-wide registry
// under a callback id (counted from 1) with its signature, function, context and drop, and a
// reference count shared by the runtime (through the host entry points that the first
// registration installs) and by the host values that name it. When the count reaches zero
// its drop runs, once, and the id is gone. An installer (vorpa_host_function_install) keeps
// one id per facility operation and gives it a new function, context and drop on each later
// install; the replaced ones are dropped once the calls running them have finished.
//
// The entry points are the process's only ones: a host that installs its own with
// vorpa_set_host cannot also register C host functions (the second installation ends the
// process, whichever comes first).

#include <cstddef>
#include <cstdint>

#include "runtime/core/vorpa_api.h"

namespace vorpa::wire {

// A host value holding a Host function takes and gives up its reference through these.
void retain_c_host_function(uint64_t id);
void release_c_host_function(uint64_t id);

// Whether an installer's slot holds its host function (vorpa_host_function_install).
bool slot_installed(const uint64_t* slot);

}  // namespace vorpa::wire
