#include "runtime/wire/writer.h"

#include "runtime/wire/side.h"

namespace vorpa::wire {

void write_u32(Bytes& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void write_u64(Bytes& out, uint64_t value) {
    write_u32(out, static_cast<uint32_t>(value));
    write_u32(out, static_cast<uint32_t>(value >> 32));
}

void write_length(Bytes& out, size_t count) {
    if (static_cast<uint64_t>(count) > UINT32_MAX) panic(kLengthLimitMessage);
    write_u32(out, static_cast<uint32_t>(count));
}

}  // namespace vorpa::wire
