/*
 * Shared pieces of the UDP and TCP sockets: the pending-read record and its references, the buffer
 * a receive lands in, and small IO results. start_pending_read gives the record a promise and
 * takes a reference of the socket object. finish_read resolves that promise and releases both
 * references; cancel_read releases them without resolving. ReceiveTarget is built, filled and
 * turned into a byte array by take() within one stretch of the lock, because small receives share
 * one static block.
 */
#include "runtime/uv/socket_support.h"

#include <cstring>

#include "runtime/io/io_result.h"
#include "runtime/uv/address.h"
#include "runtime/uv/error_codes.h"
#include "runtime/uv/outcome.h"
#include "runtime/uv/reactor.h"

namespace vorpa::runtime::uv {

vorpa_obj start_pending_read(PendingRead& read, vorpa_obj object, ReadMode mode, uint64_t size) {
    // Only a receive records its size; a wait for readability leaves the record's size as it was.
    if (mode == ReadMode::receive) read.size = size;
    read.promise = new_shared_promise();
    read.mode = mode;
    // The record keeps the promise's first reference; this second one is the caller's answer.
    vorpa_inc(read.promise);
    vorpa_inc(object);  // the pending read's reference
    return read.promise;
}

namespace {

constexpr size_t kScratchBytes = 64 * 1024;
// Guarded by the event loop's lock, as every receive is.
uint8_t scratch[kScratchBytes];

}  // namespace

ReceiveTarget::ReceiveTarget(uint64_t size) {
    // With size 1500 the receive lands in the shared block with capacity 1500; with size 100000 it
    // gets its own array and the capacity read back from it.
    if (size <= kScratchBytes) {
        data_ = scratch;
        capacity_ = static_cast<size_t>(size);
    } else {
        array_ = new_receive_buffer(size);
        data_ = scalar_array_data(array_);
        capacity_ = byte_array_capacity(array_);
    }
}

ReceiveTarget::~ReceiveTarget() {
    if (array_ != nullptr) vorpa_dec(array_);
}

// From the shared block the bytes are copied into a new array of exactly `received` bytes, so the
// block can serve the next receive. An owned array is handed over trimmed to `received`, and the
// destructor then finds nothing to release.
vorpa_obj ReceiveTarget::take(size_t received) {
    vorpa_obj answer = array_;
    array_ = nullptr;
    if (answer == nullptr) {
        answer = alloc_scalar_array(1, received, received);
        std::memcpy(scalar_array_data(answer), data_, received);
    } else {
        set_byte_array_size(answer, received);
    }
    return answer;
}

vorpa_obj socket_name_result(const SysSocket& socket, bool peer) {
    if (!socket.open()) return io_error_result(kEbadf);
    Endpoint endpoint;
    const int error = sys_socket_name(socket, peer, endpoint);
    if (error != 0) return io_errno_result(error);
    return io_result_ok(endpoint_to_value(endpoint));
}

void finish_read(PendingRead& read, vorpa_obj object, vorpa_obj outcome) {
    vorpa_obj promise = read.promise;
    // The promise is kept in a local so the record can be cleared before it is resolved and its
    // reference dropped.
    read = PendingRead{};
    resolve_outcome(promise, outcome);
    vorpa_dec(promise);
    vorpa_dec(object);  // the pending read's reference
}

vorpa_obj cancel_read(PendingRead& read, vorpa_obj object) {
    Reactor& reactor = event_loop();
    PendingRead taken;
    {
        EventLoopGuard guard(reactor.lock());
        // Without a pending read no reference is touched.
        if (read.promise == nullptr) return io_result_ok_unit();
        taken = read;
        read = PendingRead{};
    }
    // Both references are dropped after the lock is released.
    vorpa_dec(taken.promise);
    vorpa_dec(object);
    return io_result_ok_unit();
}

vorpa_obj empty_send_result(vorpa_obj data) {
    vorpa_dec(data);
    vorpa_obj promise = new_shared_promise();
    resolve_unit_promise(0, promise);
    return io_result_ok(promise);
}

}  // namespace vorpa::runtime::uv
