#pragma once

// String objects (tag 249): size (UTF-8 bytes including the terminating NUL), capacity in
// bytes, length in characters, then the bytes and a NUL.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/object.h"
#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {

// A string of valid UTF-8; its length counts the bytes that are not continuation bytes.
vorpa_obj mk_string_object(const uint8_t* bytes, size_t size);

// A string whose length counts one character per leading byte, stepping over as many
// bytes as the leading byte announces (the last sequence may be cut short).
vorpa_obj mk_string_from_bytes(const uint8_t* bytes, size_t size);

vorpa_obj mk_empty_string();

// A string of the bytes with every invalid UTF-8 sequence replaced by U+FFFD (text from the
// system, which promises nothing).
vorpa_obj mk_string_object_lossy(const uint8_t* bytes, size_t size);

// The text of a string (borrowed), without its NUL, as a native string.
std::string copy_string_bytes(vorpa_obj s);

// A string (consumed; its count must be 1) with room for `extra` more bytes: `s` itself when
// its capacity suffices, else a copy with capacity size + capacity + extra.
vorpa_obj string_ensure_capacity(vorpa_obj s, size_t extra);

// Lean's default Char, which the accessors give for a position that holds no character.
inline constexpr uint32_t kDefaultChar = 'A';

// The character that starts at `pos` (borrowed): nothing at or past the end, off a character
// start, or on bytes that are not valid UTF-8.
bool string_char_at(vorpa_obj s, vorpa_obj pos, uint32_t& c);

// The bytes of a String.Slice (borrowed): a constructor of the string, its start and its end
// position (byte offsets). Bounds that are not scalars, or that do not lie in order within
// the string, are internal panics.
std::string_view slice_bytes(vorpa_obj slice);

}  // namespace vorpa::runtime
