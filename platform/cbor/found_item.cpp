/*
 * Builds the found part of invalid-type messages. describe works from a head alone.
 * fail_content_type, for an item where a record variant's content stands, may read on through the
 * item to describe it: a string's chunks, a text, or a tagged big integer's bytes. It therefore
 * consumes input and can fail with its own error. format_float writes floats in plain decimal for
 * these messages. Negative and big integers are worked out in 128 bits, because −1 − argument can
 * lie below the 64-bit range.
 */
#include "platform/cbor/found_item.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "platform/cbor/primitives.h"
#include "platform/text.h"

namespace vorpa::platform::cbor {
namespace {

using Int128 = __int128;
using UInt128 = unsigned __int128;

// The value of a negative integer head, -1 - argument.
Int128 negative_value(const Head& head) {
    // The argument can be as large as 2^64 − 1, so the value can reach −2^64, which needs 128
    // bits; argument 0 gives −1.
    return -1 - static_cast<Int128>(head.argument);
}

// −1 − argument is at least −2^63 exactly when argument ≤ 2^63 − 1; argument 2^63 would give −2^63
// − 1, which is shown "as i128".
bool fits_i64(const Head& negative) {
    return negative.argument <=
           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

std::string describe_simple(const Head& head) {
    // The break is checked first: it is also major type 7, and read_argument gave it argument 0,
    // which the switch would call "simple".
    if (head.is_break()) {
        return "break";
    }
    if (head.is_float()) {
        return fmt::format("floating point `{}`", format_float(head.float_value()));
    }
    // For info below 24 the argument is the info itself; for info 24 it is the following byte.
    switch (head.argument) {
        case kSimpleFalse:
            return "boolean `false`";
        case kSimpleTrue:
            return "boolean `true`";
        case kSimpleNull:
            return "null";
        case kSimpleUndefined:
            return "undefined";
        default:
            return "simple";
    }
}

// A tag-2 or tag-3 big integer of at most 16 bytes in a record variant's content is shown
// with its value; any other tagged item counts as an enumeration.
bool describe_tagged_content(Decoder& decoder, const Head& tag, std::string& found) {
    Head next;
    if (!decoder.read_head(next)) {
        return false;
    }
    // At most 16 definite bytes fit the 128-bit magnitude; anything else is treated as an
    // enumeration.
    const bool big_integer = (tag.argument == 2 || tag.argument == 3) &&
                             next.major == Major::Bytes && !next.indefinite() &&
                             next.argument <= 16;
    if (!big_integer) {
        // The level is taken and given back at once, so an exhausted budget fails with
        // RecursionLimitExceeded instead of yielding the type error.
        const auto level = decoder.enter();
        found = "enum";
        return static_cast<bool>(level);
    }
    std::span<const std::uint8_t> bytes;
    if (!decoder.read_bytes(next.argument, bytes)) {
        return false;
    }
    UInt128 magnitude = 0;
    for (const std::uint8_t byte : bytes) {
        magnitude = (magnitude << 8) | byte;
    }
    // Tag 2 is the magnitude itself; tag 3 is −1 − magnitude, so a single byte 0x01 gives −2.
    if (tag.argument == 2) {
        found = fmt::format("integer `{}` as u128", magnitude);
        return true;
    }
    // Magnitudes of 2^127 or more would give a value below the smallest Int128.
    if (magnitude > static_cast<UInt128>(std::numeric_limits<Int128>::max())) {
        return decoder.fail(DecodeError::semantic("integer too large"));
    }
    found = fmt::format("integer `{}` as i128", -1 - static_cast<Int128>(magnitude));
    return true;
}

bool describe_content(Decoder& decoder, const Head& head, std::string& found) {
    switch (head.major) {
        case Major::Unsigned:
            found = fmt::format("integer `{}`", head.argument);
            return true;
        case Major::Negative:
            found = fits_i64(head) ? fmt::format("integer `{}`", negative_value(head))
                                   : fmt::format("integer `{}` as i128", negative_value(head));
            return true;
        case Major::Bytes:
            found = "byte array";
            // The callback accepts every chunk and keeps nothing, so the bytes are only passed
            // over.
            return for_each_chunk(decoder, head, [](const Head&, auto) { return true; });
        case Major::Text: {
            std::string text;
            if (!read_text_content(decoder, head, text)) {
                return false;
            }
            found = "string " + quote_text(text);
            return true;
        }
        case Major::Tag:
            return describe_tagged_content(decoder, head, found);
        case Major::Simple:
            // Here null and undefined read as "Option value", unlike in describe.
            found = head.is_null_or_undefined() ? "Option value" : describe_simple(head);
            return true;
        case Major::Array:
        case Major::Map:
            break;
    }
    // Arrays and maps are described from the head alone, as "sequence" and "map".
    found = describe(head);
    return true;
}

}  // namespace

std::string describe(const Head& head) {
    switch (head.major) {
        case Major::Unsigned:
            return fmt::format("integer `{}`", head.argument);
        case Major::Negative:
            return fmt::format("integer `{}`", negative_value(head));
        case Major::Bytes:
            return "bytes";
        case Major::Text:
            return "string";
        case Major::Array:
            return "sequence";
        case Major::Map:
            return "map";
        case Major::Tag:
            return "tag";
        case Major::Simple:
            return describe_simple(head);
    }
    // Reached only by a Major value outside the eight enumerators.
    return "simple";
}

bool fail_content_type(Decoder& decoder, const Head& head, std::string_view expected) {
    // A break, and any simple value other than false, true, null or undefined, get fixed texts
    // before any content is read; the second replaces the caller's expected text.
    if (head.is_break()) {
        return decoder.fail(DecodeError::invalid_type("break", "non-break"));
    }
    if (head.major == Major::Simple && !head.is_float() && head.argument != kSimpleFalse &&
        head.argument != kSimpleTrue && !head.is_null_or_undefined()) {
        return decoder.fail(DecodeError::invalid_type("simple", "known simple value"));
    }
    std::string found;
    if (!describe_content(decoder, head, found)) {
        return false;
    }
    return decoder.fail(DecodeError::invalid_type(found, expected));
}

std::string format_float(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // The shortest digits that read back as the value, then written out without exponent.
    char buffer[64];
    // to_chars with no precision gives the shortest round-trip digits: 1.5 gives "1.5e+00", so
    // digits are "15", the exponent is 0, the point is 1, and the result is "1.5".
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, result.ptr - buffer);
    const std::size_t e = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e);
    int exponent = 0;
    const char* exponent_begin = scientific.data() + e + 1;
    // from_chars accepts no leading '+', so it is stepped over.
    if (*exponent_begin == '+') {
        ++exponent_begin;
    }
    std::from_chars(exponent_begin, scientific.data() + scientific.size(), exponent);
    std::string sign;
    if (mantissa.front() == '-') {
        sign = "-";
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (const char c : mantissa) {
        if (c != '.') {
            digits += c;
        }
    }
    // The value is 0.digits × 10^(exponent + 1).
    const int point = exponent + 1;
    std::string out;
    // 0.001 comes as "1e-03", so the point is −2 and the result is "0." + "00" + "1".
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
              digits.substr(static_cast<std::size_t>(point));
    }
    return sign + out;
}

}  // namespace vorpa::platform::cbor
