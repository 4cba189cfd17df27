#pragma once

// The wire bytes of a call's result on their way into the caller's vorpa_buffer. The long
// byte runs of the value (the contents of large ByteArrays, FloatArrays and Strings) are not
// copied into the bytes but lent: kept by reference, with a reference on the object that
// holds them, and copied once, straight into the buffer's block, when the encoding fills it.
// A megabyte result is thus copied once on its way out instead of twice.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/core/vorpa_api.h"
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

    // The bytes written so far, without the lent runs; writers append to them.
    Bytes& bytes() { return bytes_; }

    // Appends `size` bytes at `data`, which `owner` (borrowed) holds and keeps unchanged while
    // it is referenced: lent when they are kLentRunBytes or more, else copied.
    void append_run(vorpa_obj owner, const uint8_t* data, size_t size);

    // Fills `out`, which must be empty, with the whole encoding, then empties the encoding.
    void fill(vorpa_buffer* out) {
        if (runs_.empty()) {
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

    struct Run {
        size_t at;  // the position in bytes_ before which the run goes
        vorpa_obj owner;
        const uint8_t* data;
        size_t size;
    };

    Bytes bytes_;
    std::vector<Run> runs_;
    size_t run_bytes_ = 0;  // of every lent run together
};

}  // namespace vorpa::wire
