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

Result<BigMagnitude> read_big_magnitude(Decoder& decoder) {
    const auto head = decoder.read_head();
    if (!head) {
        return std::unexpected(head.error());
    }
    if (head->major != Major::Bytes) {
        return std::unexpected(DecodeError::invalid_type(describe(*head), "bytes"));
    }
    BigMagnitude magnitude;
    const auto read = for_each_byte_chunk(decoder, *head, [&](std::span<const std::uint8_t> chunk) {
        for (const std::uint8_t byte : chunk) {
            if (magnitude.significant_bytes == 0 && byte == 0) {
                continue;
            }
            ++magnitude.significant_bytes;
            magnitude.low = (magnitude.low << 8) | byte;
        }
    });
    if (!read) {
        return std::unexpected(read.error());
    }
    return magnitude;
}

Result<std::uint32_t> check_u32(std::uint64_t value) {
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(
            DecodeError::invalid_value(fmt::format("integer `{}`", value), "u32"));
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

bool is_utf8(std::span<const std::uint8_t> bytes) {
    const std::string_view text = as_text(bytes);
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Names and most texts are ASCII: check eight bytes at a time.
        while (pos + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + pos, 8);
            if (word & 0x8080808080808080ull) {
                break;
            }
            pos += 8;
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

Result<std::size_t> read_identifier(Decoder& decoder, std::span<const std::string_view> names,
                                    IdentifierKind kind) {
    const auto head = decoder.read_head_skipping_tags();
    if (!head) {
        return std::unexpected(head.error());
    }
    const bool is_string = head->major == Major::Text || head->major == Major::Bytes;
    if (!is_string || head->indefinite() || head->argument > kNameLimit) {
        return std::unexpected(DecodeError::invalid_type(describe(*head), "str or bytes"));
    }
    const auto bytes = decoder.read_bytes(head->argument);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    if (head->major == Major::Text && !is_utf8(*bytes)) {
        return std::unexpected(DecodeError::syntax(head->offset));
    }
    const std::string_view identifier = as_text(*bytes);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == identifier) {
            return i;
        }
    }
    const std::string shown = utf8_lossy(identifier);
    return std::unexpected(kind == IdentifierKind::Field
                               ? DecodeError::unknown_field(shown, names)
                               : DecodeError::unknown_variant(shown, names));
}

Result<std::uint32_t> read_u32(Decoder& decoder) {
    auto head = decoder.read_head();
    while (head && head->major == Major::Tag && head->argument != 2 && head->argument != 3) {
        head = decoder.read_head();
    }
    if (!head) {
        return std::unexpected(head.error());
    }
    switch (head->major) {
        case Major::Unsigned:
            return check_u32(head->argument);
        case Major::Negative:
            return std::unexpected(DecodeError::semantic("unexpected negative integer"));
        case Major::Tag: {
            const auto magnitude = read_big_magnitude(decoder);
            if (!magnitude) {
                return std::unexpected(magnitude.error());
            }
            if (magnitude->significant_bytes > 16) {
                return std::unexpected(DecodeError::semantic("bigint too large"));
            }
            if (head->argument == 3) {
                return std::unexpected(DecodeError::semantic("unexpected negative integer"));
            }
            if (magnitude->significant_bytes > 8) {
                return std::unexpected(DecodeError::semantic("integer too large"));
            }
            return check_u32(magnitude->low);
        }
        default:
            return std::unexpected(DecodeError::invalid_type(describe(*head), "integer"));
    }
}

Result<bool> read_bool(Decoder& decoder) {
    const auto head = decoder.read_head_skipping_tags();
    if (!head) {
        return std::unexpected(head.error());
    }
    if (head->is_simple(kSimpleFalse)) {
        return false;
    }
    if (head->is_simple(kSimpleTrue)) {
        return true;
    }
    return std::unexpected(DecodeError::expected_bool(head->offset));
}

Result<void> read_text_content(Decoder& decoder, const Head& head, std::string& out) {
    const auto append_chunk = [&](const Head& chunk) -> Result<void> {
        const auto bytes = decoder.read_bytes(chunk.argument);
        if (!bytes) {
            return std::unexpected(bytes.error());
        }
        // Each chunk must be UTF-8 by itself: a character split between chunks is refused.
        if (!is_utf8(*bytes)) {
            return std::unexpected(DecodeError::syntax(chunk.offset));
        }
        out.append(as_text(*bytes));
        return {};
    };
    if (!head.indefinite()) {
        return append_chunk(head);
    }
    for (;;) {
        const auto chunk = decoder.read_head();
        if (!chunk) {
            return std::unexpected(chunk.error());
        }
        if (chunk->is_break()) {
            return {};
        }
        if (chunk->major != Major::Text || chunk->indefinite()) {
            return std::unexpected(DecodeError::syntax(chunk->offset));
        }
        if (auto appended = append_chunk(*chunk); !appended) {
            return appended;
        }
    }
}

Result<std::string> read_text(Decoder& decoder) {
    const auto head = decoder.read_head_skipping_tags();
    if (!head) {
        return std::unexpected(head.error());
    }
    if (head->major != Major::Text) {
        return std::unexpected(DecodeError::invalid_type(describe(*head), "string"));
    }
    std::string text;
    if (auto read = read_text_content(decoder, *head, text); !read) {
        return std::unexpected(std::move(read.error()));
    }
    return text;
}

}  // namespace vorpa::platform::cbor
