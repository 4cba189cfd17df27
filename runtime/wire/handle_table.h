#pragma once

// Live handles: the u64 ids under which the runtime lends Lean objects (closures, values of
// opaque types, IO errors) to the host. Ids count up from 1 for the life of the process and
// are never reused, so 0 is never a handle. Every entry owns one reference to its object;
// objects are marked shared between threads before they enter, so any thread may take or
// release them. One lock guards the map; no object is released while it is held.

#include <cstddef>
#include <cstdint>

#include "runtime/core/vorpa_api.h"
#include "runtime/wire/result.h"

namespace vorpa::wire {

// Takes over one reference to `object` (a caller that keeps it adds one first) and returns
// the new handle.
uint64_t register_handle(vorpa_obj object);

// The errors below are "{} is not a live handle", and leave the table as it was.

// The handle's object with one more reference; the handle stays live.
Result<vorpa_obj> handle_object(uint64_t id);
// Ends the handle and returns its object with the table's reference.
Result<vorpa_obj> take_handle(uint64_t id);
// Ends the handle and releases the table's reference.
Result<void> release_handle(uint64_t id);
// A second handle to the same object, which gains a reference.
Result<uint64_t> clone_handle(uint64_t id);

// The number of live handles.
size_t live_handle_count();

}  // namespace vorpa::wire
