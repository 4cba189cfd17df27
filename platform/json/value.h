#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/json/reader.h"

namespace vorpa::platform::json {

// A free-form JSON value. An object holds each key once (of keys repeated in the text the
// last one counts) and is visited in ascending byte order of its keys; numbers keep apart
// unsigned integers, negative integers and floating-point numbers.
struct Value {
    using Array = std::vector<Value>;
    using Object = std::map<std::string, Value>;

    std::variant<std::nullptr_t, bool, Number, std::string, Array, Object> data;

    bool operator==(const Value&) const = default;

    Kind kind() const { return static_cast<Kind>(data.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    // The content of that kind, or null when the value is of another kind.
    const bool* as_bool() const { return std::get_if<bool>(&data); }
    const Number* as_number() const { return std::get_if<Number>(&data); }
    const std::string* as_string() const { return std::get_if<std::string>(&data); }
    const Array* as_array() const { return std::get_if<Array>(&data); }
    const Object* as_object() const { return std::get_if<Object>(&data); }

    // The member of an object under `key`; null when absent or when this is no object.
    const Value* find(std::string_view key) const;
};

// An object from its members, each value moved in (an initializer list of Value::Object
// would copy every nested value, at every level of nesting).
template <std::size_t N>
Value make_object(std::pair<std::string_view, Value> (&&members)[N]) {
    Value::Object object;
    for (auto& [key, value] : members)
        object.insert_or_assign(std::string(key), std::move(value));
    return Value{std::move(object)};
}

// Reads the next value of the reader whole.
ReadResult<Value> read_value(Reader& reader);

// The text as exactly one JSON value with nothing but whitespace around it.
ReadResult<Value> parse_value(std::string_view text);

// How messages describe the value (see describe_number).
std::string describe(const Value& value);

}  // namespace vorpa::platform::json
