#pragma once

// What the UDP and TCP sockets share: the byte-array buffers they receive into and the
// errno translation of a socket call.

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "runtime/core/object.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/io/error_numbers.h"
#include "runtime/uv/sys_socket.h"
#include "runtime/values/scalar_array.h"

namespace vorpa::runtime::uv {

inline int32_t socket_error_code(int system_errno) {
    return uv_code_from_errno(system_errno);
}

inline bool is_would_block_errno(int system_errno) {
    return system_errno == EAGAIN || system_errno == EWOULDBLOCK;
}

// A ByteArray of size 0 with room for `capacity` bytes; too large is out of memory.
inline vorpa_obj new_receive_buffer(uint64_t capacity) {
    return alloc_scalar_array(1, 0, static_cast<size_t>(capacity));
}

enum class ReadMode : uint8_t { none, receive, wait_readable };

// A socket's receive or wait for readability, while one is pending. The promise holds a
// reference of the record; the socket object holds one more for as long as it is pending.
struct PendingRead {
    vorpa_obj promise = nullptr;
    uint64_t size = 0;  // the most bytes a receive may answer
    ReadMode mode = ReadMode::none;
};

// Where a receive lands, with the lock held. Up to 64 KiB it is the loop's own block, and the
// answer is a byte array of the bytes received: a block of the asked size per receive, freed
// on another thread, kept the C library's heap growing and shrinking (page faults on every
// message of a busy server), and a small message held all of it. Larger receives get a byte
// array of the asked size.
class ReceiveTarget {
public:
    explicit ReceiveTarget(uint64_t size);
    ~ReceiveTarget();
    ReceiveTarget(const ReceiveTarget&) = delete;
    ReceiveTarget& operator=(const ReceiveTarget&) = delete;

    uint8_t* data() const { return data_; }
    size_t capacity() const { return capacity_; }
    // A byte array of the first `received` bytes.
    vorpa_obj take(size_t received);

private:
    vorpa_obj array_ = nullptr;
    uint8_t* data_;
    size_t capacity_;
};

// With the lock held: starts a read of `mode` (a receive into a buffer of `size` bytes) on
// the socket object and answers its promise with a reference for the caller.
vorpa_obj start_pending_read(PendingRead& read, vorpa_obj object, ReadMode mode, uint64_t size);

// The socket's own (or with `peer` its peer's) address as an IO result; EBADF without a
// socket. The lock is held.
vorpa_obj socket_name_result(const SysSocket& socket, bool peer);

// With the lock held: resolves the pending read with `outcome` (consumed) and releases its
// references.
void finish_read(PendingRead& read, vorpa_obj object, vorpa_obj outcome);

// Drops the pending read of the socket object (borrowed), if any, unresolved; takes the lock.
vorpa_obj cancel_read(PendingRead& read, vorpa_obj object);

// A send of no chunks: `data` (consumed) is released and the answer is a resolved promise.
vorpa_obj empty_send_result(vorpa_obj data);

inline size_t byte_array_capacity(vorpa_obj a) {
    return as<ScalarArrayObject>(a)->capacity;
}

inline size_t byte_array_size(vorpa_obj a) {
    return as<ScalarArrayObject>(a)->size;
}

inline void set_byte_array_size(vorpa_obj a, size_t size) {
    as<ScalarArrayObject>(a)->size = size;
}

}  // namespace vorpa::runtime::uv
