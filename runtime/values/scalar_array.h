#pragma once

// Scalar arrays (tag 248): size and capacity in elements, then capacity * `other` bytes,
// where `other` is the element size: 1 for ByteArray, 8 for FloatArray.

#include <cstddef>
#include <cstdint>

#include "runtime/core/object.h"
#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {

vorpa_obj alloc_scalar_array(uint8_t element_size, size_t size, size_t capacity);

vorpa_obj mk_byte_array(const uint8_t* bytes, size_t count);
vorpa_obj mk_float_array(const double* values, size_t count);

// `a` (consumed) when its capacity holds `needed` elements, else a copy with capacity
// `needed` (exact) or 2 * `needed`.
vorpa_obj reserve_scalar_array(vorpa_obj a, size_t needed, bool exact);

// `a` (consumed) when it is exclusive, else a copy of the same capacity.
vorpa_obj ensure_exclusive_scalar_array(vorpa_obj a);

// `a` (consumed) made exclusive with room for `needed` elements: itself when it is exclusive
// and has the room, else a copy with its capacity or, when that is too small, with capacity
// `needed` (exact) or 2 * `needed`. A copy releases `a` only after copying it.
vorpa_obj writable_scalar_array(vorpa_obj a, size_t needed, bool exact);

}  // namespace vorpa::runtime
