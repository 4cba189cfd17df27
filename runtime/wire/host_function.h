#pragma once

// Host functions: a host callback id that arrives as a Function value becomes a Lean closure
// whose code encodes its arguments, asks the host to run the callback (host_dispatch) and
// decodes the answer. The closure holds one reference to the callback, counted by the host,
// and gives it back through the host's release when it dies. A host function cannot fail
// toward Lean: a failed or malformed answer ends the process.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/core/vorpa_api.h"
#include "runtime/wire/type.h"
#include "runtime/wire/type_table.h"

namespace vorpa::wire {

// What a host-function closure needs to call the host: copies of the function type's parts.
struct HostFunction {
    std::vector<Type> params;
    Type result;
    const TypeTable* types;  // loaded once and kept for the life of the process
    uint64_t callback;
};

// A closure (count 1) of arity n + 1 over an external object holding the HostFunction, for
// the `n` parameter types at `params` (1 to 15; else an internal panic). `counted`: the host
// already counted a reference to `callback` for the runtime; otherwise one is taken through
// the host's retain.
vorpa_obj wrap_host_function(const TypeTable& types, uint64_t callback, const Type* params,
                             size_t n, const Type& result, bool counted);

// Runs a call: encodes the `n` arguments (owned, released once encoded), dispatches to the
// host and returns the decoded answer (owned).
vorpa_obj call_host_function(const HostFunction& function, const vorpa_obj* args, size_t n);

}  // namespace vorpa::wire
