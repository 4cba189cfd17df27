#include "platform/cbor/primitives.h"

#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "platform/cbor/found_item.h"
#include "platform/text.h"

namespace vorpa::platform::cbor {
namespace {

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The magnitude of a tag-2 or tag-3 big integer, as far as a reader of unsigned numbers
// needs it: leading zero bytes do not count.
struct BigMagnitude {
    std::uint64_t significant_bytes = 0;
    std::uint64_t low = 0;  // the value when it has at most 8 significant bytes
};

bool read_big_magnitude(Decoder& decoder, BigMagnitude& magnitude) {
    Head head;
    if (!decoder.read_head(head)) {
        return false;
    }
    if (head.major != Major::Bytes) {
        return decoder.fail(DecodeError::invalid_type(describe(head), "bytes"));
    }
    return for_each_chunk(decoder, head, [&](const Head&, std::span<const std::uint8_t> chunk) {
        for (const std::uint8_t byte : chunk) {
            if (magnitude.significant_bytes == 0 && byte == 0) {
                continue;
            }
            ++magnitude.significant_bytes;
            magnitude.low = (magnitude.low << 8) | byte;
        }
        return true;
    });
}

// How many bytes at the end of `text` begin a character that is not complete yet, when they
// are a valid start of one; 0 when `text` ends on a character or in malformed bytes.
std::size_t unfinished_character(std::string_view text) {
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) {
            continue;  // a continuation byte: look further back for the lead
        }
        if (byte < 0xC2 || byte > 0xF4) {
            return 0;
        }
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        if (length <= back) {
            return 0;
        }
        // A valid start stops only for want of bytes, at the end of the text.
        std::size_t pos = text.size() - back;
        bool valid;
        decode_utf8(text, pos, valid);
        return !valid && pos == text.size() ? back : 0;
    }
    return 0;
}

bool store_u32(Decoder& decoder, std::uint64_t value, std::uint32_t& out) {
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        return decoder.fail(DecodeError::invalid_value(fmt::format("integer `{}`", value), "u32"));
    }
    out = static_cast<std::uint32_t>(value);
    return true;
}

}  // namespace

bool is_utf8(std::span<const std::uint8_t> bytes) {
    const std::string_view text = as_text(bytes);
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Names and most texts are ASCII: check sixteen bytes at a time.
        while (pos + 16 <= text.size()) {
            std::uint64_t words[2];
            std::memcpy(words, text.data() + pos, 16);
            if ((words[0] | words[1]) & 0x8080808080808080ull) {
                break;
            }
            pos += 16;
        }
        while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
        }
        if (pos == text.size()) {
            break;
        }
        bool valid;
        decode_utf8(text, pos, valid);
        if (!valid) {
            return false;
        }
    }
    return true;
}

std::size_t detail::read_identifier_item(Decoder& decoder, const NameList& names,
                                         IdentifierKind kind) {
    constexpr std::size_t failed = NameList::npos;
    Head head;
    if (!decoder.read_head_skipping_tags(head)) {
        return failed;
    }
    const bool is_string = head.major == Major::Text || head.major == Major::Bytes;
    if (!is_string || head.indefinite() || head.argument > kNameLimit) {
        decoder.fail(DecodeError::invalid_type(describe(head), "str or bytes"));
        return failed;
    }
    std::span<const std::uint8_t> bytes;
    if (!decoder.read_bytes(head.argument, bytes)) {
        return failed;
    }
    if (bytes.size() <= PackedName::kMaxSize) {
        const std::size_t found = names.find(PackedName::of(as_text(bytes)));
        if (found != NameList::npos) {
            return found;
        }
    } else {
        for (std::size_t i = 0; i < names.names.size(); ++i) {
            if (names.names[i] == as_text(bytes)) {
                return i;
            }
        }
    }
    // Names are UTF-8, so a text that matched one needed no check.
    if (head.major == Major::Text && !is_utf8(bytes)) {
        decoder.fail(DecodeError::syntax(head.offset));
        return failed;
    }
    const std::string shown = utf8_lossy(as_text(bytes));
    decoder.fail(kind == IdentifierKind::Field ? DecodeError::unknown_field(shown, names.names)
                                               : DecodeError::unknown_variant(shown, names.names));
    return failed;
}

bool detail::read_u32_item(Decoder& decoder, std::uint32_t& out) {
    Head head;
    do {
        if (!decoder.read_head(head)) {
            return false;
        }
    } while (head.major == Major::Tag && head.argument != 2 && head.argument != 3);
    switch (head.major) {
        case Major::Unsigned:
            return store_u32(decoder, head.argument, out);
        case Major::Negative:
            return decoder.fail(DecodeError::semantic("unexpected negative integer"));
        case Major::Tag: {
            BigMagnitude magnitude;
            if (!read_big_magnitude(decoder, magnitude)) {
                return false;
            }
            if (magnitude.significant_bytes > 16) {
                return decoder.fail(DecodeError::semantic("bigint too large"));
            }
            if (head.argument == 3) {
                return decoder.fail(DecodeError::semantic("unexpected negative integer"));
            }
            if (magnitude.significant_bytes > 8) {
                return decoder.fail(DecodeError::semantic("integer too large"));
            }
            return store_u32(decoder, magnitude.low, out);
        }
        default:
            return decoder.fail(DecodeError::invalid_type(describe(head), "integer"));
    }
}

bool detail::read_bool_item(Decoder& decoder, bool& out) {
    Head head;
    if (!decoder.read_head_skipping_tags(head)) {
        return false;
    }
    if (head.is_simple(kSimpleFalse) || head.is_simple(kSimpleTrue)) {
        out = head.argument == kSimpleTrue;
        return true;
    }
    return decoder.fail(DecodeError::expected_bool(head.offset));
}

bool read_text_content(Decoder& decoder, const Head& head, std::string& out) {
    // Text is checked piece by piece as it is read, so malformed text is reported before an
    // input cut short further on. `checked` ends on a character; a character split between
    // two pieces of a chunk waits for the next piece, while one split between chunks is
    // refused: each chunk must be UTF-8 by itself.
    std::size_t checked = out.size();
    std::uint64_t chunk_left = 0;
    return for_each_chunk(
        decoder, head,
        [&](const Head& chunk, std::span<const std::uint8_t> bytes) {
            if (chunk_left == 0) {
                chunk_left = chunk.argument;
            }
            chunk_left -= bytes.size();
            out.append(as_text(bytes));
            const std::string_view unchecked = std::string_view(out).substr(checked);
            const std::size_t waiting = chunk_left == 0 ? 0 : unfinished_character(unchecked);
            const auto* first = reinterpret_cast<const std::uint8_t*>(unchecked.data());
            if (!is_utf8(std::span(first, unchecked.size() - waiting))) {
                return decoder.fail(DecodeError::syntax(chunk.offset));
            }
            checked = out.size() - waiting;
            return true;
        },
        kNameLimit);
}

bool detail::read_text_item(Decoder& decoder, std::string& out) {
    Head head;
    if (!decoder.read_head_skipping_tags(head)) {
        return false;
    }
    if (head.major != Major::Text) {
        return decoder.fail(DecodeError::invalid_type(describe(head), "string"));
    }
    out.clear();
    return read_text_content(decoder, head, out);
}

}  // namespace vorpa::platform::cbor
