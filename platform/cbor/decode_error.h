#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace vorpa::platform::cbor {

// The one error of every CBOR record reader. Its text form is what users see behind
// "invalid protocol payload: ", so it is kept exactly as rendered by text().
struct DecodeError {
    // The payload ended before the value being read was complete.
    struct Io {
        bool operator==(const Io&) const = default;
    };
    // Malformed CBOR at a payload offset.
    struct Syntax {
        std::uint64_t offset = 0;
        bool operator==(const Syntax&) const = default;
    };
    // A well-formed item that the value being read does not accept.
    struct Semantic {
        std::optional<std::uint64_t> offset;
        std::string message;
        bool operator==(const Semantic&) const = default;
    };
    struct RecursionLimitExceeded {
        bool operator==(const RecursionLimitExceeded&) const = default;
    };

    using Kind = std::variant<Io, Syntax, Semantic, RecursionLimitExceeded>;
    Kind kind;

    bool operator==(const DecodeError&) const = default;

    // The structural form: "RecursionLimitExceeded", "Syntax(12)",
    // "Semantic(None, \"missing field `name`\")", "Io(Error { kind: UnexpectedEof, ... })".
    std::string text() const;

    static DecodeError io() { return {Io{}}; }
    static DecodeError syntax(std::uint64_t offset) { return {Syntax{offset}}; }
    static DecodeError semantic(std::string message) { return {Semantic{{}, std::move(message)}}; }
    static DecodeError recursion_limit() { return {RecursionLimitExceeded{}}; }

    // The messages of the semantic kind.
    static DecodeError invalid_type(std::string_view found, std::string_view expected);
    static DecodeError invalid_value(std::string_view found, std::string_view expected);
    static DecodeError invalid_length(std::uint64_t length, std::string_view expected);
    static DecodeError missing_field(std::string_view field);
    static DecodeError duplicate_field(std::string_view field);
    static DecodeError unknown_field(std::string_view field,
                                     std::span<const std::string_view> expected);
    static DecodeError unknown_variant(std::string_view variant,
                                       std::span<const std::string_view> expected);
    static DecodeError expected_bool(std::uint64_t offset);
};

template <class T>
using Result = std::expected<T, DecodeError>;

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`": how a list of names reads in messages.
std::string render_names(std::span<const std::string_view> names);

}  // namespace vorpa::platform::cbor
