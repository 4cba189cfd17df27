/*
 * Decodes, checks, repairs and escapes UTF-8 text, with ICU supplying character categories and
 * properties. Every function here that walks a text does so with decode_utf8: it loops while pos
 * is short of the end, lets the decoder advance pos by one character or by one maximal ill-formed
 * run, and either copies the original bytes of a valid character or substitutes something for an
 * invalid one. Printability comes from is_printable and shows_escaped, white space from
 * is_white_space. The trim functions return views into the caller's text, so their results live
 * only as long as that text.
 */
#include "platform/text.h"

#include <unicode/uchar.h>

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace vorpa::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Continuation bytes have the bit pattern 10xxxxxx.
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

bool is_printable(char32_t c) {
    // Among space separators only U+0020 counts as printable, so U+00A0 and the other Zs spaces
    // are escaped by terminal_text and quote_text.
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return false;
        case U_SPACE_SEPARATOR:
            return c == U' ';
        default:
            return true;
    }
}

char32_t decode_utf8(std::string_view text, std::size_t& pos, bool& valid) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    valid = true;
    // ASCII is one byte and always valid.
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length;
    char32_t code_point;
    unsigned char low = 0x80;  // bounds of the second byte, which rule out overlong
    unsigned char high = 0xBF;  // forms, surrogates and values above U+10FFFF
    // Leads 0x80 to 0xC1 (continuation bytes and the overlong two-byte leads C0 and C1) and 0xF5
    // to 0xFF fall to the last branch and consume a single byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        // E0 needs a second byte of A0 or more to rule out overlong forms; ED stops at 9F so that
        // U+D800 to U+DFFF cannot be encoded.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        // F0 needs 90 or more to rule out overlong forms, and F4 at most 8F so that nothing passes
        // U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        valid = false;
        ++pos;
        return kReplacement;
    }
    // On a bad or missing byte pos stops there, so only the bytes accepted so far form the
    // ill-formed run: for E0 80 only the lead is consumed and the 80 becomes a second replacement,
    // while F0 9F 98 cut off by the end of the text is consumed whole as one.
    std::size_t i = pos + 1;
    for (std::size_t k = 1; k < length; ++k, ++i) {
        const bool in_range = i < text.size() &&
                              (k == 1 ? byte(i) >= low && byte(i) <= high
                                      : is_continuation(byte(i)));
        if (!in_range) {
            valid = false;
            pos = i;
            return kReplacement;
        }
        // Example: C3 A9 gives 0x03 from the lead, then (0x03 << 6) | 0x29 = 0xE9.
        code_point = (code_point << 6) | (byte(i) & 0x3F);
    }
    pos = i;
    return code_point;
}

void append_utf8(std::string& out, char32_t c) {
    // The encoding length follows from the magnitude alone; for U+00E9 it writes 0xC3 then 0xA9.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Runs of ASCII eight bytes at a time: large texts (generated files) are mostly ASCII.
        while (bytes.size() - pos >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + pos, sizeof word);
            if ((word & 0x8080808080808080u) != 0) break;
            pos += 8;
        }
        // Otherwise one character, a non-ASCII one or an ASCII one in a tail shorter than eight
        // bytes, goes through the decoder.
        if (pos == bytes.size()) break;
        bool valid;
        decode_utf8(bytes, pos, valid);
        if (!valid) return false;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        bool valid;
        const char32_t c = decode_utf8(bytes, pos, valid);
        // Valid characters are copied as their original bytes; each ill-formed run becomes the
        // three bytes of U+FFFD.
        if (valid) {
            out.append(bytes.substr(start, pos - start));
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string_view trim_white_space(std::string_view text) {
    std::size_t first = std::string_view::npos;
    std::size_t end = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        bool valid;
        const char32_t c = decode_utf8(text, pos, valid);
        // Invalid runs count as content and are never trimmed; first marks the start of the first
        // kept character and end the end of the last.
        if (!valid || !is_white_space(c)) {
            if (first == std::string_view::npos) first = start;
            end = pos;
        }
    }
    // Empty or all-white text gives an empty view.
    return first == std::string_view::npos ? std::string_view{} : text.substr(first, end - first);
}

std::string_view trim_end_white_space(std::string_view text) {
    std::size_t end = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        bool valid;
        const char32_t c = decode_utf8(text, pos, valid);
        // end moves past each kept character, so all-white text yields an empty prefix.
        if (!valid || !is_white_space(c)) end = pos;
    }
    return text.substr(0, end);
}

bool shows_escaped(char32_t c) {
    // U+0301, a combining acute accent, is printable but has Grapheme_Extend, so it is escaped
    // too.
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND) || !is_printable(c);
}

std::string terminal_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        bool valid;
        const char32_t c = decode_utf8(text, pos, valid);
        if (c == U'\n' || c == U'\t' || (valid && is_printable(c)))
            out.append(text.substr(start, pos - start));
        else
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(valid ? c : 0xfffd));
    }
    return out;
}

std::string quote_text(std::string_view text) {
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        bool valid;
        const char32_t c = decode_utf8(text, pos, valid);
        // continue moves to the next character; an invalid run never matches these cases, because
        // its decoded value is U+FFFD.
        switch (c) {
            case U'\0': out += "\\0"; continue;
            case U'\t': out += "\\t"; continue;
            case U'\r': out += "\\r"; continue;
            case U'\n': out += "\\n"; continue;
            case U'\\': out += "\\\\"; continue;
            case U'"': out += "\\\""; continue;
            default: break;
        }
        if (!valid || shows_escaped(c)) {
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
            out.append(text.substr(start, pos - start));
        }
    }
    out += '"';
    return out;
}

std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    // The counter advances once per decoder step, so each ill-formed run counts as one.
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        bool valid = true;
        decode_utf8(text, pos, valid);
    }
    return count;
}

}  // namespace vorpa::platform
