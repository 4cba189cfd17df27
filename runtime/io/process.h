#pragma once

// IO.Process children: starting one with its standard streams inherited, discarded or piped,
// and waiting for, polling and killing it. A child ended by signal s exits with 128 + s, as a
// shell reports it.

#include <cstdint>

#include "runtime/core/vorpa_api.h"
#include "runtime/io/platform_services.h"

namespace vorpa::runtime {

// The IO result of a child object: its standard input, output and error handles (unit where
// not piped) and the external object of the running process.
vorpa_obj spawn_child(const SpawnRequest& request);

// The exit code of a wait status.
uint32_t exit_code_of_status(int status);

}  // namespace vorpa::runtime
