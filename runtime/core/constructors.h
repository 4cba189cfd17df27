#pragma once

// Constructors of the small fixed-layout objects: thunks, references and external objects
// (constructor objects, closures and boxed scalars are built through vorpa.h). Each counts
// one heartbeat of the calling thread before it allocates.

#include <cstddef>
#include <cstdint>

#include "runtime/core/object.h"
#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {

// A thunk; value and closure may each be null (a value means already evaluated).
vorpa_obj alloc_thunk(vorpa_obj value, vorpa_obj closure);

vorpa_obj mk_ref(vorpa_obj value);

vorpa_obj mk_external(const ExternalClass* cls, void* data);

// An external object whose record, of `record_size` bytes and an alignment of at most 8,
// shares the object's block, after the object: one allocation for both. Its data points to
// the uninitialised record, which the caller constructs; the class's finalize ends the record
// without freeing it, as the object's block goes with it.
vorpa_obj mk_external_with_record(const ExternalClass* cls, size_t record_size);

// A closure of `code` with the `count` values at `args` as its fixed arguments (their
// references move in). More fixed arguments than a closure records (65,535) is the
// integer-overflow panic.
vorpa_obj closure_with_args(void* code, uint16_t arity, const vorpa_obj* args, size_t count);

// The data of an external object of class `cls`; anything else is an internal panic with
// `panic_text` (for example "expected a timer object").
void* external_data(vorpa_obj o, const ExternalClass* cls, const char* panic_text);

}  // namespace vorpa::runtime
