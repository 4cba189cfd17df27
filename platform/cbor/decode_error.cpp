/*
 * Renders cbor DecodeError values as text and builds the Semantic errors that schema readers
 * report for wrong types, values, lengths, and field or variant names. The messages follow one
 * fixed wording, and lists of expected names go through render_names.
 */
#include "platform/cbor/decode_error.h"

#include <fmt/format.h>

#include "platform/overloaded.h"
#include "platform/text.h"

namespace vorpa::platform::cbor {

// Io always renders the same end-of-input text, whatever its cause. Syntax shows its byte offset.
// Semantic shows its offset as Some(n) or None, then its quoted message, e.g. Semantic(None, "m").
std::string DecodeError::text() const {
    return std::visit(
        Overloaded{
            [](const Io&) {
                // The doubled braces are fmt escapes that print literal braces.
                return fmt::format("Io(Error {{ kind: UnexpectedEof, message: {} }})",
                                   quote_text("failed to fill whole buffer"));
            },
            [](const Syntax& e) { return fmt::format("Syntax({})", e.offset); },
            [](const Semantic& e) {
                const std::string offset =
                    e.offset ? fmt::format("Some({})", *e.offset) : std::string("None");
                return fmt::format("Semantic({}, {})", offset, quote_text(e.message));
            },
            [](const RecursionLimitExceeded&) { return std::string("RecursionLimitExceeded"); },
        },
        kind);
}

DecodeError DecodeError::invalid_type(std::string_view found, std::string_view expected) {
    return semantic(fmt::format("invalid type: {}, expected {}", found, expected));
}

DecodeError DecodeError::invalid_value(std::string_view found, std::string_view expected) {
    return semantic(fmt::format("invalid value: {}, expected {}", found, expected));
}

DecodeError DecodeError::invalid_length(std::uint64_t length, std::string_view expected) {
    return semantic(fmt::format("invalid length {}, expected {}", length, expected));
}

DecodeError DecodeError::missing_field(std::string_view field) {
    return semantic(fmt::format("missing field `{}`", field));
}

DecodeError DecodeError::duplicate_field(std::string_view field) {
    return semantic(fmt::format("duplicate field `{}`", field));
}

DecodeError DecodeError::unknown_field(std::string_view field,
                                       std::span<const std::string_view> expected) {
    // An empty expected list gets its own wording, since render_names would give only a bare "one
    // of ".
    if (expected.empty()) {
        return semantic(fmt::format("unknown field `{}`, there are no fields", field));
    }
    return semantic(fmt::format("unknown field `{}`, expected {}", field, render_names(expected)));
}

DecodeError DecodeError::unknown_variant(std::string_view variant,
                                         std::span<const std::string_view> expected) {
    if (expected.empty()) {
        return semantic(fmt::format("unknown variant `{}`, there are no variants", variant));
    }
    return semantic(
        fmt::format("unknown variant `{}`, expected {}", variant, render_names(expected)));
}

// Unlike the other helpers, this one records the offset at which the bool was expected.
DecodeError DecodeError::expected_bool(std::uint64_t offset) {
    return {Semantic{offset, "expected bool"}};
}

// One name gives `a`; two give `a` or `b`; three or more give one of `a`, `b`, `c`.
std::string render_names(std::span<const std::string_view> names) {
    if (names.size() == 1) {
        return fmt::format("`{}`", names[0]);
    }
    if (names.size() == 2) {
        return fmt::format("`{}` or `{}`", names[0], names[1]);
    }
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

}  // namespace vorpa::platform::cbor
