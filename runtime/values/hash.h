#pragma once

#include <cstddef>
#include <cstdint>

namespace vorpa::runtime {

// MurmurHash64A of `count` bytes (blocks read little-endian, whatever the machine).
uint64_t murmur_hash64a(const uint8_t* data, size_t count, uint64_t seed);

}  // namespace vorpa::runtime
