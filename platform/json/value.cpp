/*
 * Builds a free-form `Value` tree from a `Reader`. `read_value` peeks the next kind, reads a
 * scalar whole, and recurses into each array element and object member. `parse_value` wraps that
 * for one complete text and then requires that only whitespace follows. `describe` renders a
 * `Value` in the same wording the reader uses in its type messages.
 */
#include "platform/json/value.h"

#include <fmt/format.h>

#include "platform/overloaded.h"

namespace vorpa::platform::json {

// `Value::kind()` casts the variant index straight to `Kind`, so the alternatives must be listed
// in enumerator order. This check pins the position of `Object` to `Kind::Object`.
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(Kind::Object),
                                                        decltype(Value::data)>,
                             Value::Object>,
              "Value's alternatives follow the order of Kind");

const Value* Value::find(std::string_view key) const {
    const Object* object = as_object();
    if (!object) return nullptr;
    // The map uses the default `std::less<std::string>`, so a `std::string` key must be built to
    // search it.
    const auto found = object->find(std::string(key));
    return found == object->end() ? nullptr : &found->second;
}

ReadResult<Value> read_value(Reader& reader) {
    const auto kind = reader.peek();
    if (!kind) return std::unexpected(kind.error());
    switch (*kind) {
        case Kind::Null: {
            if (auto null = reader.read_null(); !null) return std::unexpected(null.error());
            return Value{nullptr};
        }
        case Kind::Boolean: {
            auto b = reader.read_bool();
            if (!b) return std::unexpected(b.error());
            return Value{*b};
        }
        case Kind::Number: {
            auto n = reader.read_number();
            if (!n) return std::unexpected(n.error());
            return Value{*n};
        }
        case Kind::String: {
            auto text = reader.read_string();
            if (!text) return std::unexpected(text.error());
            return Value{*std::move(text)};
        }
        // Nesting beyond `kMaxDepth` fails in `begin_array` or `begin_object`, which bounds how
        // deep this recursion goes.
        case Kind::Array: {
            if (auto begun = reader.begin_array(); !begun) return std::unexpected(begun.error());
            Value::Array array;
            while (true) {
                const auto more = reader.next_element();
                if (!more) return std::unexpected(more.error());
                if (!*more) break;
                auto element = read_value(reader);
                // Returned as is, since the error already carries the position where the nested
                // value failed.
                if (!element) return element;
                array.push_back(*std::move(element));
            }
            return Value{std::move(array)};
        }
        case Kind::Object: {
            if (auto begun = reader.begin_object(); !begun) return std::unexpected(begun.error());
            Value::Object object;
            while (true) {
                auto key = reader.next_key();
                if (!key) return std::unexpected(key.error());
                if (!*key) break;
                auto member = read_value(reader);
                if (!member) return member;
                // A repeated key replaces the earlier one: `{"a":1,"a":2}` yields `a` = 2.
                object.insert_or_assign(**std::move(key), *std::move(member));
            }
            return Value{std::move(object)};
        }
    }
    // Each enumerator of `Kind` returns inside the switch; this return keeps every path returning
    // a value.
    return Value{nullptr};
}

ReadResult<Value> parse_value(std::string_view text) {
    Reader reader(text);
    auto value = read_value(reader);
    if (!value) return value;
    // Reading stops after the first value, so input such as `1 2` is refused here with "trailing
    // characters".
    if (auto finished = reader.finish(); !finished) return std::unexpected(finished.error());
    return value;
}

// Uses the same phrasing as `describe_number` and `describe_string`, so the result fits
// `invalid_type_message` and `invalid_value_message`.
std::string describe(const Value& value) {
    return std::visit(Overloaded{
                          [](std::nullptr_t) { return std::string("null"); },
                          [](bool b) { return fmt::format("boolean `{}`", b); },
                          [](const Number& n) { return describe_number(n); },
                          [](const std::string& s) { return describe_string(s); },
                          [](const Value::Array&) { return std::string("sequence"); },
                          [](const Value::Object&) { return std::string("map"); },
                      },
                      value.data);
}

}  // namespace vorpa::platform::json
