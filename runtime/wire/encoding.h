#pragma once

// The wire bytes of a call's result on their way into the caller's vorpa_buffer. The long
// byte runs of the value (the contents of large ByteArrays, FloatArrays and Strings) are not
// copied into the bytes but lent: kept by reference, with a reference on the object that
// holds them, and copied once, straight into the buffer's block, when the encoding fills it.
// A megabyte result is thus copied once on its way out instead of twice. A result that is
// one fixed-width scalar alone is kept in a small area of its own and fills the buffer from
// there, with no vector to append to.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/core/vorpa_api.h"
#include "runtime/wire/buffer_blocks.h"
#include "runtime/wire/host_entry.h"
#include "runtime/wire/writer.h"

namespace vorpa::wire {

class Encoding {
  public:
    // Runs shorter than this are copied: a reference costs more than copying them.
    static constexpr size_t kLentRunBytes = 4096;

    Encoding() = default;
    Encoding(const Encoding&) = delete;
    Encoding& operator=(const Encoding&) = delete;
    ~Encoding() { clear(); }

    // At most this many bytes can be written as a scalar alone.
    static constexpr size_t kScalarBytes = 8;

    // The bytes written so far, without the lent runs; writers append to them.
    Bytes& bytes() {
        if (VORPA_UNLIKELY(scalar_size_ != 0)) spill_scalar();
        return bytes_;
    }

    // Whether the encoding is a fixed-width scalar alone.
    bool is_scalar() const { return scalar_size_ != 0; }

    // fill() of a scalar alone into the block the thread keeps for tiny buffers, with no
    // call: false, with nothing done, when there is none or `out` is not empty (which the
    // general fill() refuses).
    bool fill_scalar_at_hand(vorpa_buffer* out) {
        if (out->data != nullptr) return false;
        auto* to = static_cast<uint8_t*>(buffer_blocks::take_kept(scalar_size_));
        if (to == nullptr) return false;
        // A kept block holds kTinyBufferBytes whatever the buffer's length.
        static_assert(kScalarBytes <= buffer_blocks::kTinyBufferBytes);
        std::memcpy(to, scalar_, kScalarBytes);
        *out = vorpa_buffer{to, scalar_size_, scalar_size_};
        scalar_size_ = 0;
        return true;
    }

    // The capacity of the bytes' storage, which the encoding keeps when it is emptied.
    size_t storage_capacity() const { return bytes_.capacity(); }

    // Whether nothing has been written.
    bool empty() const { return scalar_size_ == 0 && bytes_.empty() && runs_.empty(); }

    // The place of the whole result of an empty encoding, room for kScalarBytes; then
    // set_scalar_size says how many were written there.
    uint8_t* scalar_area() { return scalar_; }
    void set_scalar_size(size_t size) { scalar_size_ = static_cast<uint8_t>(size); }

    // Appends `size` bytes at `data`, which `owner` (borrowed) holds and keeps unchanged while
    // it is referenced: lent when they are kLentRunBytes or more, else copied.
    void append_run(vorpa_obj owner, const uint8_t* data, size_t size);

    // Fills `out`, which must be empty, with the whole encoding, then empties the encoding.
    void fill(vorpa_buffer* out) {
        if (scalar_size_ != 0) {
            fill_scalar(out);
        } else if (runs_.empty()) {
            fill_buffer(out, bytes_);
            bytes_.clear();
        } else {
            gather(out);
        }
    }

    // Empties the encoding, releasing the objects of the lent runs; the bytes' storage stays.
    void clear();

  private:
    // fill() of an encoding with lent runs.
    void gather(vorpa_buffer* out);
    // fill() of a scalar alone; a scalar's width is 1, 2, 4 or 8, and copies of a constant
    // size need no call to memcpy.
    void fill_scalar(vorpa_buffer* out) {
        uint8_t* to = alloc_buffer(out, scalar_size_);
        switch (scalar_size_) {
            case 1:
                to[0] = scalar_[0];
                break;
            case 2:
                std::memcpy(to, scalar_, 2);
                break;
            case 4:
                std::memcpy(to, scalar_, 4);
                break;
            default:
                std::memcpy(to, scalar_, kScalarBytes);
        }
        scalar_size_ = 0;
    }
    // Moves a scalar alone into bytes_, for a writer that appends after it.
    void spill_scalar();

    struct Run {
        size_t at;  // the position in bytes_ before which the run goes
        vorpa_obj owner;
        const uint8_t* data;
        size_t size;
    };

    Bytes bytes_;
    std::vector<Run> runs_;
    size_t run_bytes_ = 0;     // of every lent run together
    uint8_t scalar_size_ = 0;  // of a scalar alone in scalar_, when not 0
    uint8_t scalar_[kScalarBytes];
};

}  // namespace vorpa::wire
