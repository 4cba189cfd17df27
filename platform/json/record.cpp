/*
 * Reads a JSON record in one of two forms, an object keyed by member names or an array of member
 * values in declaration order. `read_record` peeks the kind and dispatches to one of two local
 * helpers. Both hand each member's value back to the caller through `read_member(index)`, and both
 * stop at the first error. `read_string_list` builds on the list helpers from the header.
 */
#include "platform/json/record.h"

#include <string>
#include <vector>

#include <fmt/format.h>

namespace vorpa::platform::json::detail {
namespace {

// Finds each key by a linear search over `shape.fields`. `seen` marks which fields were read, so a
// repeat is refused and the required fields can be checked once the object has closed.
ReadResult<void> read_object_form(Reader& reader, const RecordShape& shape,
                                  MemberReader read_member) {
    if (auto begun = reader.begin_object(); !begun) return begun;
    std::vector<bool> seen(shape.fields.size(), false);
    while (true) {
        const auto key = reader.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        std::size_t index = 0;
        while (index < shape.fields.size() && shape.fields[index].name != **key)
            ++index;
        if (index == shape.fields.size()) {
            // The message lists every field name, for example "unknown field `x`, expected `a` or
            // `b`".
            if (!shape.skip_unknown) {
                std::vector<std::string_view> names;
                for (const Field& field : shape.fields)
                    names.push_back(field.name);
                return std::unexpected(reader.error(
                    fmt::format("unknown field `{}`, expected {}", **key, expected_names(names))));
            }
            if (auto skipped = reader.skip_value(); !skipped) return skipped;
            continue;
        }
        if (seen[index]) {
            return std::unexpected(reader.error(fmt::format("duplicate field `{}`", **key)));
        }
        seen[index] = true;
        if (auto member = read_member(index); !member) return member;
    }
    // This runs after `next_key` has consumed the closing brace, so the error points past the
    // object. Fields are checked in declaration order, so the first missing required field is the
    // one reported.
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        if (shape.fields[i].required && !seen[i]) {
            return std::unexpected(
                reader.error(fmt::format("missing field `{}`", shape.fields[i].name)));
        }
    }
    return {};
}

ReadResult<void> read_array_form(Reader& reader, const RecordShape& shape,
                                 MemberReader read_member) {
    if (auto begun = reader.begin_array(); !begun) return begun;
    // Once `next_element` returns false, the bracket is gone and it must not be called again.
    // `ended` keeps the remaining fields from asking for more elements.
    bool ended = false;
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        if (!ended) {
            const auto more = reader.next_element();
            if (!more) return std::unexpected(more.error());
            ended = !*more;
        }
        if (!ended) {
            if (auto member = read_member(i); !member) return member;
        } else if (shape.fields[i].required) {
            return std::unexpected(
                reader.error(fmt::format("invalid length {}, expected struct {} with {} elements",
                                         i, shape.name, shape.fields.size())));
        }
    }
    // An array that ran short has already had its bracket consumed. Otherwise every field was
    // filled, and `end_array` refuses a surplus element, so `[1,2,3]` for two fields is "trailing
    // characters".
    if (ended) return {};
    return reader.end_array();
}

}  // namespace

ReadResult<void> read_record(Reader& reader, const RecordShape& shape, MemberReader read_member) {
    const auto kind = reader.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind == Kind::Object) return read_object_form(reader, shape, read_member);
    if (*kind == Kind::Array) return read_array_form(reader, shape, read_member);
    // `invalid_type` reads a scalar in order to describe it. For `5` and a shape named S this
    // gives "invalid type: integer `5`, expected struct S".
    return std::unexpected(reader.invalid_type(fmt::format("struct {}", shape.name)));
}

}  // namespace vorpa::platform::json::detail

namespace vorpa::platform::json {

ReadResult<void> read_string_list(Reader& reader, std::vector<std::string>& list) {
    // Each element is default-constructed at the back of `list` before the string is moved into
    // it.
    return read_list_into(reader, list,
                          [&](std::string& text) { return store(reader.read_string(), text); });
}

}  // namespace vorpa::platform::json
