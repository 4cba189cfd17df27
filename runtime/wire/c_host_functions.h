#pragma once

// C host functions: functions written in C against the value API that Lean code calls, made
// by vorpa_host_function_new and vorpa_value_function. Each lives in a process-wide registry
// under a callback id (counted from 1) with its signature, function, context and drop, and a
// reference count shared by the runtime (through the host entry points that the first
// registration installs) and by the host values that name it. When the count reaches zero
// its drop runs, once, and the id is gone.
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

}  // namespace vorpa::wire
