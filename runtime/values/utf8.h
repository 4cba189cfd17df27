#pragma once

// UTF-8 as the runtime reads and writes it: a strict decoder (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF) for text from outside, a lenient one for reading
// characters out of Strings, which are valid by construction, and the encoder.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vorpa::runtime {

inline constexpr uint32_t kReplacementCharacter = 0xFFFD;

struct Utf8Step {
    bool valid;
    size_t next;  // the position after the character; the same position when invalid
};

struct Utf8Count {
    bool valid;
    size_t characters;  // decoded before the first invalid sequence, or in all
};

struct CodePoint {
    bool valid;
    uint32_t value;
};

// The character at `position` (below `count`), strictly.
Utf8Step decode_utf8_strict(const uint8_t* bytes, size_t count, size_t position);

Utf8Count validate_utf8_count(const uint8_t* bytes, size_t count);

// Nothing when the bytes are valid UTF-8 (use them as they are); otherwise a copy in which
// each invalid sequence, with the continuation bytes right after its first byte, is one
// U+FFFD.
std::optional<std::string> make_utf8_lossy(const uint8_t* bytes, size_t count);

// The character starting at `position`, which must be below `count`, without checking that
// the bytes after the first are continuation bytes.
CodePoint decode_utf8_at(const uint8_t* bytes, size_t count, size_t position);

// The character at `position`, which advances past it; a byte that starts no valid
// character is read as itself and advances by one.
uint32_t next_char_at(const uint8_t* bytes, size_t count, size_t& position);

// Writes the UTF-8 encoding of `code_point` at `out`, moves `out` past it and returns its
// length (1 to 4 bytes).
size_t push_code_point(char*& out, uint32_t code_point);

// UTF-16 code units as UTF-8, surrogate pairs combined and each unpaired surrogate U+FFFD.
std::string string_from_wide(const uint16_t* units, size_t count);

}  // namespace vorpa::runtime
