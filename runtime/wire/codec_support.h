#pragma once

// The pure pieces that the runtime's object codec and the host-value codec share: Nat
// magnitudes, and type expressions or result descriptions handed over as byte strings of
// their own. Counts and lengths are written with write_length and write_u32 (writer.h), and
// declarations looked up with lookup_declaration (type_table.h).

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/wire/reader.h"
#include "runtime/wire/result.h"
#include "runtime/wire/returns.h"
#include "runtime/wire/type.h"
#include "runtime/wire/type_table.h"
#include "runtime/wire/writer.h"

namespace vorpa::wire {

// A natural number's magnitude as it stands in the input: least significant byte first, no
// high zero byte; zero has no bytes.
struct Magnitude {
    const uint8_t* bytes = nullptr;  // borrowed from the reader's input
    size_t size = 0;
};

// A u32 byte count and the bytes; refuses a last byte of 0.
Result<Magnitude> read_magnitude(WireReader& reader);

// Writes the magnitude of the number whose 64-bit digits (least significant first) are
// given: the count of its minimal little-endian bytes, then the bytes.
void write_magnitude(Bytes& out, const uint64_t* digits, size_t count);

// The number in lower-case hexadecimal behind "0x".
std::string hex_code(uint64_t code);

// Whether a Char code is a Unicode scalar value: no surrogate, at most 0x10FFFF.
inline bool is_unicode_scalar(uint32_t code) {
    return !((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF);
}

// Refuses a Char code that is no Unicode scalar value with "{} is not a Unicode scalar
// value".
Result<void> check_unicode_scalar(uint32_t code);

// A u32 constructor position of `declaration`; one at or beyond its constructor count is
// refused with constructor_index_error.
Result<uint32_t> read_constructor_index(WireReader& reader, const TypeDecl& declaration);
// "constructor index {} of {}".
WireError constructor_index_error(uint64_t index, const TypeDecl& declaration);

// One whole type expression, respectively result description: trailing bytes are refused.
Result<Type> parse_type_bytes(const uint8_t* bytes, size_t size);
Result<Returns> parse_returns_bytes(const uint8_t* bytes, size_t size);

}  // namespace vorpa::wire
