/*
 * Serialises a free-form JSON value by walking its variant recursively through a Writer, and wraps
 * that walk in whole-text helpers. to_text owns the output string and hands back either that
 * string or the writer's first failure. to_compact_string treats such a failure as a broken
 * invariant and panics.
 */
#include "platform/json/value_writer.h"

#include "platform/overloaded.h"
#include "platform/panic.h"

namespace vorpa::platform::json {

void write_value(Writer& writer, const Value& value) {
    std::visit(Overloaded{
                   [&](std::nullptr_t) { writer.null(); },
                   [&](bool b) { writer.boolean(b); },
                   [&](const Number& n) { writer.number(n); },
                   [&](const std::string& s) { writer.string(s); },
                   [&](const Value::Array& array) {
                       writer.begin_array();
                       for (const Value& element : array)
                           write_value(writer, element);
                       writer.end_array();
                   },
                   [&](const Value::Object& object) {
                       writer.begin_object();
                       // Members come out in the order the object container iterates them; nothing
                       // is sorted here.
                       for (const auto& [key, member] : object) {
                           writer.key(key);
                           write_value(writer, member);
                       }
                       writer.end_object();
                   },
               },
               value.data);
}

std::expected<std::string, WriteError> to_text(const Value& value, Layout layout) {
    std::string text;
    Writer writer(text, layout);
    write_value(writer, value);
    // The writer records a failure and keeps going, so the text may be partial; on failure it is
    // dropped here with this local string.
    if (auto status = writer.status(); !status) return std::unexpected(status.error());
    return text;
}

std::string to_compact_string(const Value& value) {
    auto text = to_text(value, Layout::Compact);
    if (!text) panic("a JSON value holds only UTF-8 texts: " + text.error().message);
    // Moving out of the expected avoids copying the finished text.
    return *std::move(text);
}

}  // namespace vorpa::platform::json
