/*
 * Defines the out-of-line reads of WireReader. Floats are bit copies of the integer reads, and
 * length prefixes are checked against the input before anything is built for them. It also reads
 * UTF-8 strings and makes the final check that no bytes are left over. Every failure comes back as
 * a WireError through Result.
 */
#include "runtime/wire/reader.h"

#include <cstring>

#include "runtime/wire/side.h"

namespace vorpa::wire {

WireError WireReader::ends_early(size_t width) const {
    // Reports the input's total size, not the position reached, beside the width wanted.
    return WireError{"wire data ends after " + std::to_string(size_) + " bytes; " +
                     std::to_string(width) + " more expected"};
}

Result<float> WireReader::read_f32() {
    Result<uint32_t> bits = read_u32();
    if (!bits) return bits.take_error();
    float value;
    // The u32's bits become the float unchanged; memcpy keeps this defined where a pointer cast
    // would not be.
    std::memcpy(&value, &*bits, sizeof(value));
    return value;
}

Result<double> WireReader::read_f64() {
    Result<uint64_t> bits = read_u64();
    if (!bits) return bits.take_error();
    double value;
    std::memcpy(&value, &*bits, sizeof(value));
    return value;
}

Result<const uint8_t*> WireReader::read_bytes(size_t count) {
    return take(count);
}

WireError too_many_entries_without_bytes(uint64_t count) {
    return WireError{
        "a count of " + std::to_string(count) + " elements that take no bytes exceeds the " +
        std::to_string(kMaxEntriesWithoutBytes) + " such elements that one input may hold"};
}

Result<uint32_t> WireReader::read_len(size_t min_size) {
    Result<uint32_t> count = read_u32();
    if (!count) return count;
    if (min_size == 0) {
        // The budget is shared by every zero-byte count of this reader: two counts of 600000 each
        // pass alone, but the second is refused, since only 448576 of the 1048576 remain.
        if (*count > entries_without_bytes_left_) {
            return too_many_entries_without_bytes(*count);
        }
        entries_without_bytes_left_ -= *count;
        return count;
    }
    // Divided rather than multiplied, so that the product cannot overflow.
    if (*count > remaining() / min_size) {
        return WireError{"a length of " + std::to_string(*count) +
                         " exceeds the remaining wire data"};
    }
    return count;
}

Result<std::string> WireReader::read_string() {
    Result<uint32_t> length = read_len(1);
    if (!length) return length.take_error();
    Result<const uint8_t*> bytes = take(*length);
    if (!bytes) return bytes.take_error();
    // Checked before the copy, so an invalid string allocates nothing.
    if (!is_utf8(*bytes, *length)) return WireError{"a string is not valid UTF-8"};
    return std::string(reinterpret_cast<const char*>(*bytes), *length);
}

Result<void> WireReader::finish() const {
    if (remaining() != 0) {
        return WireError{std::to_string(remaining()) + " unexpected bytes after the wire data"};
    }
    return {};
}

}  // namespace vorpa::wire
