#pragma once

// What the UDP and TCP sockets share: the byte-array buffers they receive into and the
// errno translation of a socket call.

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "runtime/object.h"
#include "runtime/scalar_array.h"
#include "runtime/uv/error_numbers.h"
#include "runtime/vorpa_api.h"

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
