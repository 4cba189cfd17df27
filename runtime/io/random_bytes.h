#pragma once

#include <cstddef>
#include <cstdint>

namespace vorpa::runtime {

// Fills `out` from the system's random source (getentropy), waiting until it is seeded.
// Answers 0, or the errno of the failure.
int fill_random(uint8_t* out, size_t count);

}  // namespace vorpa::runtime
