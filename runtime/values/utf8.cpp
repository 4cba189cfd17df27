/*
 * Checks, decodes and encodes UTF-8 for the runtime. Whole buffers go through utf8_validate, and
 * validate_utf8_count and make_utf8_lossy fall back to decode_utf8_strict one character at a time
 * to find how far valid text reaches or where to put replacement characters. decode_utf8_at and
 * next_char_at read characters out of text that is already trusted to be UTF-8, checking only that
 * enough bytes remain. push_code_point is the single encoder, and string_from_wide uses it to turn
 * UTF-16 into UTF-8.
 */
#include "runtime/values/utf8.h"

#include <cstring>

#include "runtime/core/panic.h"
#include "runtime/values/utf8_validate.h"

namespace vorpa::runtime {
namespace {

// Whether the `n` bytes after `position` exist and are continuation bytes.
bool continuations_follow(const uint8_t* bytes, size_t count, size_t position, size_t n) {
    // There must be more than n bytes left, counting the lead. For example, with count 5, position
    // 3 and n 2, only 2 bytes remain, so the sequence is cut short.
    if (count - position <= n) return false;
    for (size_t i = 1; i <= n; ++i) {
        if (!is_continuation(bytes[position + i])) return false;
    }
    return true;
}

uint32_t payload(uint8_t b) {
    return b & 0x3Fu;
}

bool is_surrogate(uint32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

size_t encoded_length(uint32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

void append_replacement(std::string& out) {
    out.append("\xEF\xBF\xBD");
}

}  // namespace

Utf8Step decode_utf8_strict(const uint8_t* bytes, size_t count, size_t position) {
    const uint8_t lead = bytes[position];
    const Utf8Step invalid{false, position};
    if (lead < 0x80) return {true, position + 1};
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuations_follow(bytes, count, position, 1) ? Utf8Step{true, position + 2}
                                                               : invalid;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuations_follow(bytes, count, position, 2)) return invalid;
        const uint32_t c =
            (lead & 0x0Fu) << 12 | payload(bytes[position + 1]) << 6 | payload(bytes[position + 2]);
        // This rejects overlong forms below U+0800 and the UTF-16 surrogate range. The range check
        // is needed because E0 and ED leads can encode such values.
        return c >= 0x800 && !is_surrogate(c) ? Utf8Step{true, position + 3} : invalid;
    }
    if (lead >= 0xF0 && lead <= 0xF7) {
        if (!continuations_follow(bytes, count, position, 3)) return invalid;
        const uint32_t c = (lead & 0x07u) << 18 | payload(bytes[position + 1]) << 12 |
                           payload(bytes[position + 2]) << 6 | payload(bytes[position + 3]);
        // This rejects overlong four-byte forms and values past U+10FFFF. F5..F7 leads always fail
        // here.
        return c >= 0x10000 && c < 0x110000 ? Utf8Step{true, position + 4} : invalid;
    }
    return invalid;
}

Utf8Count validate_utf8_count(const uint8_t* bytes, size_t count) {
    size_t characters = 0;
    // The fast validator reports no count on failure, so on failure the text is walked again here.
    if (utf8_validate(bytes, count, characters)) return {true, characters};
    // Invalid text: the characters before the first invalid sequence.
    size_t position = 0;
    while (position < count) {
        // Eight ASCII bytes at a time.
        if (count - position >= 8) {
            uint64_t word;
            std::memcpy(&word, bytes + position, sizeof(word));
            // If no byte of the word has its high bit set, all eight bytes are ASCII and each
            // counts as one character.
            if ((word & 0x8080808080808080u) == 0) {
                position += 8;
                characters += 8;
                continue;
            }
        }
        const Utf8Step step = decode_utf8_strict(bytes, count, position);
        if (!step.valid) return {false, characters};
        position = step.next;
        ++characters;
    }
    return {true, characters};
}

std::optional<std::string> make_utf8_lossy(const uint8_t* bytes, size_t count) {
    // Valid text needs no copy, and the caller uses its own bytes.
    if (validate_utf8_count(bytes, count).valid) return std::nullopt;
    std::string out;
    out.reserve(count + 2);
    const char* text = reinterpret_cast<const char*>(bytes);
    size_t run_start = 0;
    size_t position = 0;
    while (position < count) {
        const Utf8Step step = decode_utf8_strict(bytes, count, position);
        if (step.valid) {
            position = step.next;
            continue;
        }
        // This flushes the valid run before the bad byte in one append.
        out.append(text + run_start, position - run_start);
        append_replacement(out);
        ++position;
        // The bad lead and any continuation bytes right after it become one U+FFFD. For example,
        // E2 82 41 gives U+FFFD then 'A', and a stray 80 80 gives a single U+FFFD.
        while (position < count && is_continuation(bytes[position]))
            ++position;
        run_start = position;
    }
    out.append(text + run_start, count - run_start);
    return out;
}

CodePoint decode_utf8_at(const uint8_t* bytes, size_t count, size_t position) {
    if (position >= count) lean_internal_panic("index out of bounds");
    const uint8_t lead = bytes[position];
    // The number of bytes after the lead. Only this count is checked, not that those bytes are
    // continuations.
    const size_t following = count - position - 1;
    const CodePoint invalid{false, 0};
    if (lead < 0x80) return {true, lead};
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (following < 1) return invalid;
        // C2..DF leads always give at least U+0080, so no overlong check is needed.
        return {true, (lead & 0x1Fu) << 6 | payload(bytes[position + 1])};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (following < 2) return invalid;
        const uint32_t c =
            (lead & 0x0Fu) << 12 | payload(bytes[position + 1]) << 6 | payload(bytes[position + 2]);
        return c >= 0x800 && !is_surrogate(c) ? CodePoint{true, c} : invalid;
    }
    if (lead >= 0xF0 && lead <= 0xF7) {
        if (following < 3) return invalid;
        const uint32_t c = (lead & 0x07u) << 18 | payload(bytes[position + 1]) << 12 |
                           payload(bytes[position + 2]) << 6 | payload(bytes[position + 3]);
        return c >= 0x10000 && c <= 0x10FFFF ? CodePoint{true, c} : invalid;
    }
    return invalid;
}

uint32_t next_char_at(const uint8_t* bytes, size_t count, size_t& position) {
    const CodePoint c = decode_utf8_at(bytes, count, position);
    // A byte that starts no valid character comes back as its own value. For example, FF yields
    // 255 and advances by one.
    if (!c.valid) return bytes[position++];
    // This advances by the length of the decoded value, which matches the lead's announced length
    // for every valid result.
    position += encoded_length(c.value);
    return c.value;
}

size_t push_code_point(char*& out, uint32_t code_point) {
    auto* p = reinterpret_cast<unsigned char*>(out);
    const size_t length = encoded_length(code_point);
    // `out` must have room for four bytes. A value past U+FFFF is always written in four.
    switch (length) {
        case 1:
            p[0] = static_cast<unsigned char>(code_point);
            break;
        case 2:
            p[0] = static_cast<unsigned char>(0xC0 | code_point >> 6);
            p[1] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
            break;
        case 3:
            p[0] = static_cast<unsigned char>(0xE0 | code_point >> 12);
            p[1] = static_cast<unsigned char>(0x80 | (code_point >> 6 & 0x3F));
            p[2] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
            break;
        default:
            p[0] = static_cast<unsigned char>(0xF0 | code_point >> 18);
            p[1] = static_cast<unsigned char>(0x80 | (code_point >> 12 & 0x3F));
            p[2] = static_cast<unsigned char>(0x80 | (code_point >> 6 & 0x3F));
            p[3] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
            break;
    }
    // This moves the caller's pointer, so consecutive calls write back to back.
    out += length;
    return length;
}

std::string string_from_wide(const uint16_t* units, size_t count) {
    std::string out;
    // Each code unit yields at least one byte, so count is a lower bound.
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600,
            // and the low unit is skipped.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        } else if (is_surrogate(c)) {
            // This covers a low surrogate alone, or a high one not followed by a low one,
            // including one at the end.
            c = kReplacementCharacter;
        }
        char encoded[4];
        char* end = encoded;
        push_code_point(end, c);
        out.append(encoded, end);
    }
    return out;
}

}  // namespace vorpa::runtime
