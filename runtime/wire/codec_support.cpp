/*
 * Implements the codec pieces the object and host-value codecs share: Nat magnitudes are read as a
 * borrowed byte run and written as minimal little-endian bytes. It also gives hex text for
 * messages, checks Char codes and constructor indices, and parses whole type expressions and
 * result descriptions. parse_whole runs one decoder over a fresh reader and then requires
 * reader.finish() to succeed, so trailing bytes turn an otherwise successful decode into an error.
 */
#include "runtime/wire/codec_support.h"

#include <string>
#include <utility>

namespace vorpa::wire {
namespace {

// Reads one item with `read` and refuses what follows it.
template <class T, class Read>
Result<T> parse_whole(const uint8_t* bytes, size_t size, Read read) {
    WireReader reader(bytes, size);
    Result<T> item = read(reader);
    if (!item) return item;
    Result<void> finished = reader.finish();
    if (!finished) return finished.take_error();
    return item;
}

}  // namespace

Result<Magnitude> read_magnitude(WireReader& reader) {
    Result<uint32_t> count = reader.read_len(1);
    if (!count) return count.take_error();
    Result<const uint8_t*> bytes = reader.read_bytes(*count);
    if (!bytes) return bytes.take_error();
    // Zero is the empty run, and any other magnitude must end in a nonzero byte, so each number
    // has one encoding: bytes 05 00 are refused, while 05 alone is 5.
    if (*count > 0 && (*bytes)[*count - 1] == 0) {
        return WireError{"a number's magnitude has a leading zero byte"};
    }
    return Magnitude{*bytes, *count};
}

void write_magnitude(Bytes& out, const uint64_t* digits, size_t count) {
    // Starts from all 8*count bytes and drops high zero bytes, where byte i is bits 8*(i%8) up of
    // digit i/8; for the digits {0x1234} with count 1, size falls from 8 to 2 and the bytes 34 12
    // are written, and all-zero digits write a count of 0 and no bytes.
    size_t size = count * 8;
    while (size > 0 && static_cast<uint8_t>(digits[(size - 1) / 8] >> ((size - 1) % 8 * 8)) == 0)
        --size;
    write_length(out, size);
    for (size_t i = 0; i < size; ++i)
        out.push_back(static_cast<uint8_t>(digits[i / 8] >> (i % 8 * 8)));
}

std::string hex_code(uint64_t code) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // A do-while so that 0 still yields one digit, "0x0"; digits are prepended, so 255 gives
    // "0xff".
    do {
        text.insert(text.begin(), digits[code % 16]);
        code /= 16;
    } while (code != 0);
    return "0x" + text;
}

Result<void> check_unicode_scalar(uint32_t code) {
    if (is_unicode_scalar(code)) return {};
    return WireError{hex_code(code) + " is not a Unicode scalar value"};
}

Result<Type> parse_type_bytes(const uint8_t* bytes, size_t size) {
    return parse_whole<Type>(bytes, size, [](WireReader& reader) { return Type::decode(reader); });
}

Result<Returns> parse_returns_bytes(const uint8_t* bytes, size_t size) {
    return parse_whole<Returns>(bytes, size,
                                [](WireReader& reader) { return Returns::decode(reader); });
}

Result<uint32_t> read_constructor_index(WireReader& reader, const TypeDecl& declaration) {
    Result<uint32_t> index = reader.read_u32();
    // The bound is checked only after a successful read, and a failed read passes through
    // unchanged; with 3 constructors, index 3 is refused.
    if (index && *index >= declaration.ctors.size())
        return constructor_index_error(*index, declaration);
    return index;
}

WireError constructor_index_error(uint64_t index, const TypeDecl& declaration) {
    return WireError{"constructor index " + std::to_string(index) + " of " + declaration.name};
}

}  // namespace vorpa::wire
