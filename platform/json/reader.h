#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorpa::platform::json {

// A reading failure. `line` and `column` locate where reading stopped: the line counted from
// 1, the column as the number of bytes of that line read so far (0 before its first byte).
// A line of 0 means no position is known.
struct ReadError {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    // The message, then " at line {} column {}" when the position is known.
    std::string text() const;

    bool operator==(const ReadError&) const = default;
};

template <class T>
using ReadResult = std::expected<T, ReadError>;

// The kind of the next value in the input.
enum class Kind { Null, Boolean, Number, String, Array, Object };

// A JSON number as written: an unsigned integer, a negative integer, or a floating-point
// number (written with a fraction or an exponent, or an integer beyond the 64-bit ranges;
// "-0" is the floating-point number -0.0, as the integers have no negative zero).
struct Number {
    std::variant<std::uint64_t, std::int64_t, double> value;

    bool operator==(const Number&) const = default;
};

// How messages describe a value that was found where another was wanted: "null",
// "boolean `true`", "integer `-3`", "floating point `1.5`", "string \"text\"" (quoted and
// escaped), "sequence", "map".
std::string describe_number(const Number& number);
std::string describe_string(std::string_view text);

// "invalid type: {found}, expected {wanted}" and "invalid value: {found}, expected {wanted}".
std::string invalid_type_message(std::string_view found, std::string_view wanted);
std::string invalid_value_message(std::string_view found, std::string_view wanted);

// The keys or names a message offers: "`a`" for one, "`a` or `b`" for two, "one of `a`, `b`,
// `c`" for more, "there are no fields" for none.
std::string expected_names(std::span<const std::string_view> names);

// A strict pull reader over one JSON text (RFC 8259), read as bytes. Strings must be UTF-8;
// whitespace is blank, tab, line feed and carriage return only; arrays and objects nest at
// most 127 levels. Every error carries the position where reading stopped.
//
// A caller reads values in the order they stand: `peek` tells the next kind, a compound
// value is entered with `begin_object`/`begin_array` and walked with `next_key`/
// `next_element`, scalars are read whole, anything unwanted is skipped with `skip_value`,
// and `finish` checks that only whitespace follows the document. After an error the reader
// is not used further.
class Reader {
  public:
    explicit Reader(std::string_view input) : input_(input) {}

    // The kind of the next value. Errors: "EOF while parsing a value" at the end of the
    // input, "expected value" at a byte that starts no value.
    ReadResult<Kind> peek();

    // Enters the object or array that comes next (its kind must have been checked).
    ReadResult<void> begin_object();
    ReadResult<void> begin_array();

    // The next member name of the current object, or nothing when the object ends (its
    // closing brace is then consumed). The member's value is read next.
    ReadResult<std::optional<std::string>> next_key();
    // Whether another element of the current array follows; false consumes the closing
    // bracket.
    ReadResult<bool> next_element();
    // Closes the current array where the caller wants no further element: anything but the
    // closing bracket is "trailing characters" (or "trailing comma" before the bracket).
    ReadResult<void> end_array();

    // Scalars of the wanted kind. Any other value gives "invalid type: {found}, expected
    // {wanted}"; integers outside the range give "invalid value: integer `{}`, expected
    // {wanted}".
    ReadResult<std::string> read_string(std::string_view wanted = "a string");
    // A string, or nothing for null.
    ReadResult<std::optional<std::string>> read_optional_string(
        std::string_view wanted = "a string");
    ReadResult<bool> read_bool(std::string_view wanted = "a boolean");
    ReadResult<std::uint64_t> read_u64(std::string_view wanted = "u64");
    ReadResult<std::uint32_t> read_u32(std::string_view wanted = "u32");
    ReadResult<Number> read_number();
    // Consumes null.
    ReadResult<void> read_null();

    // Reads and checks the next value whole and drops it.
    ReadResult<void> skip_value();

    // Only whitespace may follow: else "trailing characters".
    ReadResult<void> finish();

    // "invalid type: {found}, expected {wanted}" for the next value. A scalar is read to be
    // described (a malformed one gives its syntax error instead); an array or object is not
    // entered.
    ReadError invalid_type(std::string_view wanted);

    // An error with the given message at the current position (just after what was read).
    ReadError error(std::string message) const;

  private:
    ReadError error_at(std::size_t index, std::string message) const;
    // An error located at the byte that was peeked but not consumed.
    ReadError peek_error(std::string message) const;
    // The next byte after whitespace, or nothing at the end of the input.
    std::optional<char> skip_whitespace();
    // The first byte of the next value, after the pending ":" and whitespace.
    ReadResult<char> value_start();
    ReadResult<void> enter();
    ReadResult<bool> next_item(char close, std::string_view eof, std::string_view expected);
    ReadResult<void> read_ident(std::string_view rest);
    // Reads a string whose opening quote is next; appends its text to `out` when given.
    ReadResult<void> parse_string(std::string* out);
    ReadResult<char32_t> parse_unicode_escape();
    ReadResult<std::uint16_t> parse_hex4();
    ReadResult<Number> parse_number();

    std::string_view input_;
    std::size_t index_ = 0;
    // One entry per open array or object: whether no member or element was read from it yet.
    std::vector<bool> first_;
    bool colon_pending_ = false;  // a member name was read; its ":" is not yet
};

// The nesting that `Reader` accepts: an array or object at a 128th level is refused with
// "recursion limit exceeded".
inline constexpr std::size_t kMaxDepth = 127;

}  // namespace vorpa::platform::json
