#pragma once

// String objects (tag 249): size (UTF-8 bytes including the terminating NUL), capacity in
// bytes, length in characters, then the bytes and a NUL.

#include <cstddef>
#include <cstdint>

#include "runtime/object.h"
#include "runtime/vorpa_api.h"

namespace vorpa::runtime {

// A string of valid UTF-8; its length counts the bytes that are not continuation bytes.
vorpa_obj mk_string_object(const uint8_t* bytes, size_t size);

// A string whose length counts one character per leading byte, stepping over as many
// bytes as the leading byte announces (the last sequence may be cut short).
vorpa_obj mk_string_from_bytes(const uint8_t* bytes, size_t size);

vorpa_obj mk_empty_string();

}  // namespace vorpa::runtime
