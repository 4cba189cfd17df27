/*
 * Holds the host's entry points, set once by vorpa_set_host and guarded by an atomic state, and
 * the buffer helpers through which bytes cross the C boundary. host_dispatch calls the host's
 * dispatch and takes over its output buffer as HostBytes. On a non-zero status it turns those
 * bytes into the error message. A buffer of length 0 points at a static byte with capacity 0, so
 * the free paths, which free only when capacity is not 0, leave it alone.
 */
#include "runtime/wire/host_entry.h"

#include <atomic>
#include <cstring>
#include <optional>
#include <string>

#include "runtime/core/panic.h"
#include "runtime/values/utf8.h"

namespace vorpa::wire {
namespace {

constexpr const char* kNoHost = "no vorpa host is installed to call host functions";

// The intermediate kInstalling state makes a second vorpa_set_host fail at the compare-exchange
// instead of writing the entry points while another call is writing them.
enum HostState : int { kNotInstalled, kInstalling, kInstalled };

struct HostEntryPoints {
    vorpa_host_dispatch dispatch;
    vorpa_host_ref retain;
    vorpa_host_ref release;
};

std::atomic<int> host_state{kNotInstalled};
HostEntryPoints host_entry_points;

const HostEntryPoints& installed_host() {
    // This acquire load pairs with the release store in vorpa_set_host, so a thread that sees
    // kInstalled also sees the entry points written before it.
    if (host_state.load(std::memory_order_acquire) != kInstalled) {
        runtime::lean_internal_panic(kNoHost);
    }
    return host_entry_points;
}

// The data of a filled buffer that holds no bytes: never written, never freed.
uint8_t empty_buffer_data[1];

}  // namespace

HostBytes::~HostBytes() {
    if (capacity_ != 0) buffer_blocks::free(data_, capacity_);
}

Result<HostBytes> host_dispatch(uint64_t callback, const uint8_t* input, size_t size) {
    const HostEntryPoints& host = installed_host();
    vorpa_buffer out{nullptr, 0, 0};
    const int32_t status = host.dispatch(callback, input, size, &out);
    // The bytes are ours from here, whatever the status; a buffer of capacity 0 owns nothing.
    HostBytes bytes(out.data, out.data == nullptr ? 0 : out.len, out.capacity);
    if (status == VORPA_OK) return bytes;
    // When make_utf8_lossy gives no string, the message is built from the bytes as they are.
    std::optional<std::string> lossy = runtime::make_utf8_lossy(bytes.data(), bytes.size());
    if (lossy) return WireError{std::move(*lossy)};
    return WireError{std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())};
}

void host_retain(uint64_t callback) {
    installed_host().retain(callback);
}

void host_release(uint64_t callback) {
    installed_host().release(callback);
}

void buffer_filled_twice() {
    runtime::lean_internal_panic("a vorpa buffer was filled twice");
}

void fill_buffer(vorpa_buffer* out, const Bytes& bytes) {
    uint8_t* data = vorpa_buffer_alloc(out, bytes.size());
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
}

}  // namespace vorpa::wire

using namespace vorpa::wire;

extern "C" void vorpa_set_host(vorpa_host_dispatch dispatch, vorpa_host_ref retain,
                               vorpa_host_ref release) {
    int expected = kNotInstalled;
    // Only the caller that moves the state from kNotInstalled wins; any later call panics, even
    // one made after installation has finished.
    if (!host_state.compare_exchange_strong(expected, kInstalling, std::memory_order_acq_rel)) {
        vorpa::runtime::lean_internal_panic("the vorpa host entry points are already installed");
    }
    host_entry_points = HostEntryPoints{dispatch, retain, release};
    host_state.store(kInstalled, std::memory_order_release);
}

extern "C" uint8_t* vorpa_buffer_alloc(vorpa_buffer* out, size_t len) {
    if (len == 0) {
        // The null check makes a second fill a panic for empty buffers too, as alloc_buffer does
        // for the others.
        if (out->data != nullptr) buffer_filled_twice();
        *out = vorpa_buffer{empty_buffer_data, 0, 0};
        return out->data;
    }
    return alloc_buffer(out, len);
}

extern "C" void vorpa_buffer_free(vorpa_buffer* buffer) {
    // Capacity 0 covers both a buffer that was never filled and the static empty one, and neither
    // of those came from buffer_blocks.
    if (buffer->capacity != 0) buffer_blocks::free(buffer->data, buffer->capacity);
    *buffer = vorpa_buffer{nullptr, 0, 0};
}
