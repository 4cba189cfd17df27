#pragma once

// Appending to wire bytes: every encoder writes into a growable buffer owned by the caller.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorpa::wire {

using Bytes = std::vector<uint8_t>;

inline constexpr const char* kLengthLimitMessage =
    "a value exceeds the wire format's 2^32 length limit";

inline void write_u8(Bytes& out, uint8_t value) {
    out.push_back(value);
}

// Appends `value` as 4 little-endian bytes, unconditionally.
void write_u32(Bytes& out, uint32_t value);

// Appends `value` as 8 little-endian bytes.
void write_u64(Bytes& out, uint64_t value);

// Appends a count or length as a u32; one of 2^32 or more cannot be expressed and is a panic
// with kLengthLimitMessage.
void write_length(Bytes& out, size_t count);

}  // namespace vorpa::wire
