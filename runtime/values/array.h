#pragma once

// Arrays of values (tag 246): size, capacity, then `capacity` element slots.

#include <cstddef>
#include <vector>

#include "runtime/core/object.h"
#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {

// An array with `size` and `capacity` set; the caller fills the first `size` slots.
vorpa_obj alloc_array(size_t size, size_t capacity);

// An array of exactly these values, which it takes over.
vorpa_obj array_from_vector(std::vector<vorpa_obj>&& values);

// A copy of `a` (consumed) with capacity (capacity + 1) * 2 when expanding, else the same
// capacity. An exclusive `a` gives its elements up; a shared one keeps them and each gets
// one more reference.
vorpa_obj copy_expand_array(vorpa_obj a, bool expand);

// The first `size` elements of `a` (borrowed), counts unchanged.
std::vector<vorpa_obj> array_elements(vorpa_obj a);

}  // namespace vorpa::runtime
