#pragma once

// Strict UTF-8 validation of whole buffers (RFC 3629, as decode_utf8_strict reads it): a
// vectorised validator on x86-64 processors with AVX2, chosen at run time, and a table-driven
// state machine everywhere else. Both also count the characters of valid text.

#include <cstddef>
#include <cstdint>

namespace vorpa::runtime {

// Whether `b` continues a character (10xxxxxx).
inline bool is_continuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// Whether the bytes are valid UTF-8; when they are, `characters` is their character count.
bool utf8_validate(const uint8_t* bytes, size_t count, size_t& characters);

// The two validators on their own, for tests and benchmarks. The vectorised one exists only
// where utf8_vector_validator_available() says so.
bool utf8_validate_scalar(const uint8_t* bytes, size_t count, size_t& characters);
bool utf8_vector_validator_available();
bool utf8_validate_vector(const uint8_t* bytes, size_t count, size_t& characters);

}  // namespace vorpa::runtime
