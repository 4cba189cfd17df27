#pragma once

// The cursor over borrowed wire bytes through which every decoder of the wire format reads.
// All integers are little-endian; every count and length is a u32.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/wire/result.h"

namespace vorpa::wire {

// A little-endian integer at `bytes`, whatever the host's byte order: one load on a
// little-endian host.
template <class T>
T load_little_endian(const uint8_t* bytes) {
    T value = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(&value, bytes, sizeof(T));
#else
    for (size_t i = sizeof(T); i-- > 0;)
        value = static_cast<T>((value << 8) | bytes[i]);
#endif
    return value;
}

// 2^20: a list of that many units is 24 MiB of cells.
inline constexpr uint32_t kMaxEntriesWithoutBytes = uint32_t{1} << 20;

// The refusal of a count beyond that limit.
WireError too_many_entries_without_bytes(uint64_t count);

class WireReader {
  public:
    // The bytes stay owned by the caller and must outlive the reader.
    WireReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // Each read advances past what it read, or fails with "wire data ends after {} bytes; {}
    // more expected" (the input's total length, the width wanted). The integer reads are
    // inline: every scalar of every value goes through them.
    Result<uint8_t> read_u8() { return read_little_endian<uint8_t>(); }
    Result<uint16_t> read_u16() { return read_little_endian<uint16_t>(); }
    Result<uint32_t> read_u32() { return read_little_endian<uint32_t>(); }
    Result<uint64_t> read_u64() { return read_little_endian<uint64_t>(); }
    Result<float> read_f32();
    Result<double> read_f64();

    // The next `count` bytes, borrowed from the input.
    Result<const uint8_t*> read_bytes(size_t count);

    // A u32 count whose entries take at least `min_size` bytes each: a count that cannot fit
    // in the bytes left after it is refused before anything is built for it. Entries of no
    // bytes (`min_size` 0, a list of units) cannot be weighed against the input, yet each
    // still costs the objects that hold it: one input holds at most
    // kMaxEntriesWithoutBytes of them, in all its counts together.
    Result<uint32_t> read_len(size_t min_size);

    // A u32 byte length and that many bytes of UTF-8, copied.
    Result<std::string> read_string();

    // Succeeds when the whole input has been read.
    Result<void> finish() const;

    // For reads that check what they read before taking it, without a Result: the next
    // `width` bytes, or null when fewer are left; then skip() past them.
    const uint8_t* peek(size_t width) const {
        return remaining() < width ? nullptr : data_ + position_;
    }
    void skip(size_t width) { position_ += width; }

    size_t position() const { return position_; }
    size_t remaining() const { return size_ - position_; }
    size_t size() const { return size_; }

  private:
    // The next `width` bytes, or the "ends after" failure.
    Result<const uint8_t*> take(size_t width) {
        if (remaining() < width) return ends_early(width);
        const uint8_t* bytes = data_ + position_;
        position_ += width;
        return bytes;
    }
    WireError ends_early(size_t width) const;

    template <class T>
    Result<T> read_little_endian() {
        if (remaining() < sizeof(T)) return ends_early(sizeof(T));
        return load_little_endian<T>(*take(sizeof(T)));
    }

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    uint32_t entries_without_bytes_left_ = kMaxEntriesWithoutBytes;
};

}  // namespace vorpa::wire
