/*
 * Out-of-line little-endian writers for u32, u64 and wire lengths; each builds the number's bytes
 * first and appends them with a single insert.
 */
#include "runtime/wire/writer.h"

#include "runtime/wire/side.h"

namespace vorpa::wire {

// One insertion per number: byte-wise appends each check the capacity.
void write_u32(Bytes& out, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    out.insert(out.end(), bytes, bytes + sizeof bytes);
}

void write_u64(Bytes& out, uint64_t value) {
    uint8_t bytes[8];
    // Byte i takes bits 8i to 8i+7, so 0x0102 goes out as 02 01 00 00 00 00 00 00.
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    out.insert(out.end(), bytes, bytes + sizeof bytes);
}

void write_length(Bytes& out, size_t count) {
    // The check comes before the narrowing cast so that a count of 2^32 panics instead of wrapping
    // to 0.
    if (static_cast<uint64_t>(count) > UINT32_MAX) panic(kLengthLimitMessage);
    write_u32(out, static_cast<uint32_t>(count));
}

}  // namespace vorpa::wire
