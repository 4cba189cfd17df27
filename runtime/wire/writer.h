#pragma once

// Appending to wire bytes: every encoder writes into a growable buffer owned by the caller.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vorpa::wire {

using Bytes = std::vector<uint8_t>;

inline constexpr const char* kLengthLimitMessage =
    "a value exceeds the wire format's 2^32 length limit";

// Stores `value` at `to` as sizeof(T) little-endian bytes, whatever the host's byte order.
template <class T>
void store_little_endian(uint8_t* to, T value) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(to, &value, sizeof(T));
#else
    for (size_t i = 0; i < sizeof(T); ++i)
        to[i] = static_cast<uint8_t>(value >> (8 * i));
#endif
}

inline void write_u8(Bytes& out, uint8_t value) {
    out.push_back(value);
}

inline void write_bytes(Bytes& out, const void* data, size_t size) {
    const auto* begin = static_cast<const uint8_t*>(data);
    out.insert(out.end(), begin, begin + size);
}

// Appends `value` as 4 little-endian bytes, unconditionally.
void write_u32(Bytes& out, uint32_t value);

// Appends `value` as 8 little-endian bytes.
void write_u64(Bytes& out, uint64_t value);

// Appends a count or length as a u32; one of 2^32 or more cannot be expressed and is a panic
// with kLengthLimitMessage.
void write_length(Bytes& out, size_t count);

}  // namespace vorpa::wire
