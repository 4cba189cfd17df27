#pragma once

// The runtime's side of the traffic with the host program: the host's entry points
// (dispatch, retain, release), installed once per process with vorpa_set_host, and the byte
// buffers (vorpa_buffer) in which bytes cross the C boundary. Buffers come from the runtime's
// block allocator and go back to it by their capacity, in the runtime and in
// vorpa_buffer_free alike, so either side can free what the other filled (buffer_blocks.h).
// An empty buffer has a null `data`; a filled one never has.

#include <cstddef>
#include <cstdint>

#include "runtime/core/panic.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/wire/buffer_blocks.h"
#include "runtime/wire/result.h"
#include "runtime/wire/writer.h"

namespace vorpa::wire {

// Bytes that the runtime took over from a host buffer; freed when it goes.
class HostBytes {
  public:
    HostBytes() = default;
    // `capacity`: that of the buffer's block, freed with this; 0 when it owns no block.
    HostBytes(uint8_t* data, size_t size, size_t capacity)
        : data_(data), size_(size), capacity_(capacity) {}
    HostBytes(HostBytes&& other) noexcept
        : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
        other.data_ = nullptr;
        other.size_ = 0;
        other.capacity_ = 0;
    }
    HostBytes& operator=(HostBytes&&) = delete;
    HostBytes(const HostBytes&) = delete;
    ~HostBytes();

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

  private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Calls the host's dispatch with a callback id and its input, holding no lock. Status 0: the
// answer bytes. Any other status: the host's message (invalid UTF-8 replaced by U+FFFD) as
// the error. No host installed is an internal panic.
Result<HostBytes> host_dispatch(uint64_t callback, const uint8_t* input, size_t size);

// The host's reference counting of callback ids; no host installed is an internal panic.
void host_retain(uint64_t callback);
void host_release(uint64_t callback);

// Copies the bytes into `out`, which must be empty: filling a buffer twice is an internal
// panic.
void fill_buffer(vorpa_buffer* out, const Bytes& bytes);

[[noreturn]] void buffer_filled_twice();

// vorpa_buffer_alloc of at least one byte, inline for the runtime's small results.
inline uint8_t* alloc_buffer(vorpa_buffer* out, size_t len) {
    if (VORPA_UNLIKELY(out->data != nullptr)) buffer_filled_twice();
    auto* data = static_cast<uint8_t*>(buffer_blocks::alloc(len));
    if (VORPA_UNLIKELY(data == nullptr)) runtime::lean_internal_panic_out_of_memory();
    *out = vorpa_buffer{data, len, len};
    return data;
}

}  // namespace vorpa::wire
