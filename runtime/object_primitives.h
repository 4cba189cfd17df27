#pragma once

// Lean primitives of the object model, under their C names (the Lean name with `lean_`
// replaced by `vorpa_lean_`).

#include "runtime/vorpa_api.h"

#pragma GCC visibility push(default)
extern "C" {

// Runtime.markMultiThreaded and Runtime.markPersistent: mark the value's graph, return it.
vorpa_obj vorpa_lean_runtime_mark_multi_threaded(vorpa_obj o);
vorpa_obj vorpa_lean_runtime_mark_persistent(vorpa_obj o);

// Store one element of a ByteArray or FloatArray (consumed), copying it first unless it is
// exclusive; the index is below the array's size.
vorpa_obj vorpa_lean_byte_array_uset(vorpa_obj a, size_t i, uint8_t v);
vorpa_obj vorpa_lean_float_array_uset(vorpa_obj a, size_t i, double v);
}
#pragma GCC visibility pop
