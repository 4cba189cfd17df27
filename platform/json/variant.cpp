/*
 * Reads enumerations in two forms. A bare string names a variant without content. An object with
 * exactly one member names a variant whose content is that member's value. begin_variant maps the
 * name to its index and, for the object form, leaves the reader inside the object. The caller then
 * reads the content and calls end_variant, which refuses a second member. expect_content checks
 * the form against what the variant requires.
 */
#include "platform/json/variant.h"

#include <fmt/format.h>

namespace vorpa::platform::json {

namespace {

// Linear search for the first matching position, e.g. "b" in {"a", "b"} gives 1. No match becomes
// an error that lists the expected names.
ReadResult<std::size_t> variant_index(Reader& reader, std::string_view name,
                                      std::span<const std::string_view> names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i;
    }
    return std::unexpected(reader.error(
        fmt::format("unknown variant `{}`, expected {}", name, expected_names(names))));
}

}  // namespace

ReadResult<Variant> begin_variant(Reader& reader, std::string_view enum_name,
                                  std::span<const std::string_view> names) {
    const auto kind = reader.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind == Kind::String) {
        auto name = reader.read_string();
        if (!name) return std::unexpected(name.error());
        auto index = variant_index(reader, *name, names);
        if (!index) return std::unexpected(index.error());
        return Variant{*index, false};
    }
    if (*kind != Kind::Object) {
        return std::unexpected(reader.invalid_type(fmt::format("enum {}", enum_name)));
    }
    if (auto begun = reader.begin_object(); !begun) return std::unexpected(begun.error());
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    // An empty object yields no key and is reported as a map of length 0.
    if (!*key) {
        return std::unexpected(reader.error(
            fmt::format("invalid length 0, expected enum {} as a map of one entry", enum_name)));
    }
    auto index = variant_index(reader, **key, names);
    if (!index) return std::unexpected(index.error());
    return Variant{*index, true};
}

ReadResult<void> end_variant(Reader& reader, std::string_view enum_name) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    // Any further key means more than one member; the message says length 2 whatever the real
    // count is.
    if (*key) {
        return std::unexpected(reader.error(
            fmt::format("invalid length 2, expected enum {} as a map of one entry", enum_name)));
    }
    return {};
}

ReadResult<void> expect_content(Reader& reader, const Variant& variant, bool wanted,
                                std::string_view enum_name) {
    // A string form gives has_content false and an object form true, so this compares the form
    // read with the form the variant needs.
    if (variant.has_content == wanted) return {};
    return std::unexpected(reader.error(
        wanted ? fmt::format("invalid type: unit variant, expected variant of enum {} with content",
                             enum_name)
               : fmt::format("invalid type: map, expected unit variant of enum {}", enum_name)));
}

}  // namespace vorpa::platform::json
