/*
 * Lends or copies byte runs, gathers bytes and lent runs into the caller's buffer, and gives back
 * the references on the runs' owners.
 */
#include "runtime/wire/encoding.h"

#include <cstring>

namespace vorpa::wire {

void Encoding::append_run(vorpa_obj owner, const uint8_t* data, size_t size) {
    // A pending scalar must reach bytes_ first, so the run's position, bytes_.size(), comes after
    // it.
    if (scalar_size_ != 0) spill_scalar();
    if (size < kLentRunBytes) {
        bytes_.insert(bytes_.end(), data, data + size);
        return;
    }
    // Each lent run holds one reference on its owner, which clear() gives back.
    vorpa_inc(owner);
    runs_.push_back(Run{bytes_.size(), owner, data, size});
    run_bytes_ += size;
}

void Encoding::gather(vorpa_buffer* out) {
    uint8_t* to = vorpa_buffer_alloc(out, bytes_.size() + run_bytes_);
    size_t done = 0;  // of bytes_
    for (const Run& run : runs_) {
        // Each run's `at` says where it interleaves: with 10 bytes and a run at 4, this writes 4
        // bytes, the run, then the last 6.
        std::memcpy(to, bytes_.data() + done, run.at - done);
        to += run.at - done;
        done = run.at;
        std::memcpy(to, run.data, run.size);
        to += run.size;
    }
    std::memcpy(to, bytes_.data() + done, bytes_.size() - done);
    // Owners are released only after every run has been copied.
    clear();
}

void Encoding::spill_scalar() {
    bytes_.insert(bytes_.end(), scalar_, scalar_ + scalar_size_);
    scalar_size_ = 0;
}

void Encoding::clear() {
    scalar_size_ = 0;
    for (const Run& run : runs_)
        vorpa_dec(run.owner);
    runs_.clear();
    run_bytes_ = 0;
    bytes_.clear();
}

}  // namespace vorpa::wire
