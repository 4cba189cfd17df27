#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/cbor/decoder.h"

namespace vorpa::platform::cbor {

// The readers of single values from which every record reader is built. Each reads one
// value and leaves the decoder just behind it. Tags in front of the value are skipped.

enum class IdentifierKind { Field, Variant };

// A record key or a variant name: a text or byte string of definite length, at most
// kNameLimit bytes, matched byte for byte against `names`. Returns the index of the match.
Result<std::size_t> read_identifier(Decoder& decoder, std::span<const std::string_view> names,
                                    IdentifierKind kind);

// An unsigned integer that fits 32 bits, also given as a tag-2 or tag-3 big integer.
Result<std::uint32_t> read_u32(Decoder& decoder);

// false or true; anything else is "expected bool" at the offset of its head.
Result<bool> read_bool(Decoder& decoder);

// A text string of any length, definite or in chunks, that is valid UTF-8.
Result<std::string> read_text(Decoder& decoder);

// Appends the content of the text string whose head was just read.
Result<void> read_text_content(Decoder& decoder, const Head& head, std::string& out);

// Hands each chunk of the byte string whose head was just read to `visit`, in order (a
// definite string is one chunk). A chunk of another type is a syntax error.
template <class Visit>
Result<void> for_each_byte_chunk(Decoder& decoder, const Head& head, Visit&& visit) {
    if (!head.indefinite()) {
        const auto bytes = decoder.read_bytes(head.argument);
        if (!bytes) {
            return std::unexpected(bytes.error());
        }
        visit(*bytes);
        return {};
    }
    for (;;) {
        const auto chunk = decoder.read_head();
        if (!chunk) {
            return std::unexpected(chunk.error());
        }
        if (chunk->is_break()) {
            return {};
        }
        if (chunk->major != Major::Bytes || chunk->indefinite()) {
            return std::unexpected(DecodeError::syntax(chunk->offset));
        }
        const auto bytes = decoder.read_bytes(chunk->argument);
        if (!bytes) {
            return std::unexpected(bytes.error());
        }
        visit(*bytes);
    }
}

// An optional value: null or undefined (not behind a tag) is absent; anything else is
// read by `read`.
template <class Read>
auto read_option(Decoder& decoder, Read&& read)
    -> Result<std::optional<typename std::invoke_result_t<Read, Decoder&>::value_type>> {
    const auto head = decoder.read_head();
    if (!head) {
        return std::unexpected(head.error());
    }
    if (head->is_null_or_undefined()) {
        return std::nullopt;
    }
    decoder.put_back(*head);
    auto value = read(decoder);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return std::move(*value);
}

// Whether the bytes are well-formed UTF-8.
bool is_utf8(std::span<const std::uint8_t> bytes);

}  // namespace vorpa::platform::cbor
