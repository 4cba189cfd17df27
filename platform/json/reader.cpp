/*
 * A pull reader for JSON text. The caller asks for the value it expects next (begin_object,
 * next_key, read_string, read_u64 and so on), and the reader checks the input, moves its cursor
 * past that value and returns it, or returns a ReadError with a line and column. index_ is the
 * cursor into input_. first_ holds one flag per open array or object, telling whether its first
 * item is still to come. colon_pending_ records that a key has been read but not its colon;
 * value_start consumes that colon, which is why every read of a value goes through it. A value of
 * the wrong kind is reported by invalid_type, which consumes a scalar in order to quote it.
 * Numbers become an unsigned or signed integer when they have no fraction or exponent and fit, and
 * a double otherwise.
 */
#include "platform/json/reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "platform/overloaded.h"
#include "platform/text.h"

namespace vorpa::platform::json {
namespace {

// Only the four whitespace characters that JSON allows.
bool is_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Returns -1 for anything that is not a hexadecimal digit, which parse_hex4 treats as an invalid
// escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The shortest text that reads back as the same double, always with a decimal point or an
// exponent so that it cannot be mistaken for an integer.
std::string float_text(double value) {
    std::string text = fmt::format("{}", value);
    // fmt writes 1e20 as "1e+20"; the plus is dropped to give "1e20".
    if (const std::size_t plus = text.find("e+"); plus != std::string::npos)
        text.erase(plus + 1, 1);
    // A whole-valued double such as 3.0 prints as "3", so ".0" is added. Infinities and NaN are
    // left as fmt writes them.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// The power of ten of the first significant digit of a well-formed JSON number with at least
// one non-zero digit, clamped far beyond the range of doubles.
long decimal_exponent(std::string_view numeral) {
    std::size_t i = numeral.starts_with('-') ? 1 : 0;
    const std::size_t integer_end = std::min(numeral.find_first_of(".eE"), numeral.size());
    // The power of ten of the next digit.
    long position = static_cast<long>(integer_end - i) - 1;
    long first_significant = 0;
    bool found = false;
    for (; i < numeral.size() && numeral[i] != 'e' && numeral[i] != 'E'; ++i) {
        if (numeral[i] == '.') continue;
        if (numeral[i] != '0' && !found) {
            first_significant = position;
            found = true;
        }
        --position;
    }
    long exponent = 0;
    if (i < numeral.size()) {
        ++i;
        const bool negative = numeral[i] == '-';
        if (numeral[i] == '-' || numeral[i] == '+') ++i;
        // The exponent stops growing at 100000, far beyond any double's range, so a long run of
        // digits cannot overflow it.
        for (; i < numeral.size() && exponent < 100000; ++i)
            exponent = exponent * 10 + (numeral[i] - '0');
        if (negative) exponent = -exponent;
    }
    // For "0.00123e5" the integer part has one digit, so position starts at 0. The 1 is met at
    // position -3, and the exponent 5 gives 2, since 123 is about 10^2. For "12.5e-3" the result
    // is 1 - 3 = -2.
    return first_significant + exponent;
}

}  // namespace

std::string ReadError::text() const {
    // A line of 0 marks an error that has no position.
    if (line == 0) return message;
    return fmt::format("{} at line {} column {}", message, line, column);
}

std::string describe_number(const Number& number) {
    return std::visit(
        Overloaded{
            [](std::uint64_t n) { return fmt::format("integer `{}`", n); },
            [](std::int64_t n) { return fmt::format("integer `{}`", n); },
            [](double d) { return fmt::format("floating point `{}`", float_text(d)); },
        },
        number.value);
}

std::string describe_string(std::string_view text) {
    return "string " + quote_text(text);
}

std::string invalid_type_message(std::string_view found, std::string_view wanted) {
    return fmt::format("invalid type: {}, expected {}", found, wanted);
}

std::string invalid_value_message(std::string_view found, std::string_view wanted) {
    return fmt::format("invalid value: {}, expected {}", found, wanted);
}

// Two names give "`a` or `b`", and three give "one of `a`, `b`, `c`".
std::string expected_names(std::span<const std::string_view> names) {
    switch (names.size()) {
        case 0:
            return "there are no fields";
        case 1:
            return fmt::format("`{}`", names[0]);
        case 2:
            return fmt::format("`{}` or `{}`", names[0], names[1]);
        default:
            break;
    }
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

ReadError Reader::error_at(std::size_t index, std::string message) const {
    const std::string_view before = input_.substr(0, index);
    // line is 1-based, and column is the count of characters from the line start up to index: for
    // input "a\nbc" and index 3, line is 2 and column is 1. So error names the column of the last
    // character consumed, while peek_error, which passes index_ + 1, names the column of the
    // character under the cursor.
    const std::size_t line_start = before.rfind('\n') + 1;  // npos + 1 is 0
    std::size_t line = 1;
    for (std::size_t i = 0; i < line_start; ++i) {
        if (before[i] == '\n') ++line;
    }
    return ReadError{std::move(message), line, index - line_start};
}

ReadError Reader::error(std::string message) const {
    return error_at(index_, std::move(message));
}

ReadError Reader::peek_error(std::string message) const {
    // Clamped so that an error at the end of input does not point past it.
    return error_at(std::min(input_.size(), index_ + 1), std::move(message));
}

std::optional<char> Reader::skip_whitespace() {
    while (index_ < input_.size() && is_whitespace(input_[index_]))
        ++index_;
    if (index_ == input_.size()) return std::nullopt;
    return input_[index_];
}

ReadResult<char> Reader::value_start() {
    if (colon_pending_) {
        const std::optional<char> c = skip_whitespace();
        // A key read by next_key leaves its colon for here, so the colon is checked only when the
        // caller reads the member's value.
        if (!c) return std::unexpected(peek_error("EOF while parsing an object"));
        if (*c != ':') return std::unexpected(peek_error("expected `:`"));
        ++index_;
        colon_pending_ = false;
    }
    const std::optional<char> c = skip_whitespace();
    if (!c) return std::unexpected(peek_error("EOF while parsing a value"));
    return *c;
}

ReadResult<Kind> Reader::peek() {
    const auto c = value_start();
    if (!c) return std::unexpected(c.error());
    switch (*c) {
        case 'n':
            return Kind::Null;
        case 't':
        case 'f':
            return Kind::Boolean;
        case '"':
            return Kind::String;
        case '[':
            return Kind::Array;
        case '{':
            return Kind::Object;
        default:
            if (*c == '-' || is_digit(*c)) return Kind::Number;
            return std::unexpected(peek_error("expected value"));
    }
}

ReadResult<void> Reader::enter() {
    // Nesting is capped at kMaxDepth so that skip_value's recursion stays bounded. The check comes
    // before the bracket is consumed.
    if (first_.size() + 1 > kMaxDepth) {
        return std::unexpected(peek_error("recursion limit exceeded"));
    }
    ++index_;
    // A new container starts with its flag set, because its first item needs no comma.
    first_.push_back(true);
    return {};
}

ReadResult<void> Reader::begin_object() {
    const auto c = value_start();
    if (!c) return std::unexpected(c.error());
    if (*c != '{') return std::unexpected(invalid_type("map"));
    return enter();
}

ReadResult<void> Reader::begin_array() {
    const auto c = value_start();
    if (!c) return std::unexpected(c.error());
    if (*c != '[') return std::unexpected(invalid_type("a sequence"));
    return enter();
}

// Steps over the separator before the next member or element of the innermost container:
// false at its closing bracket (which ends it), true with the next item's first character
// under the cursor.
ReadResult<bool> Reader::next_item(char close, std::string_view eof, std::string_view expected) {
    std::optional<char> c = skip_whitespace();
    if (!c) return std::unexpected(peek_error(std::string(eof)));
    if (*c == close) {
        ++index_;
        first_.pop_back();
        return false;
    }
    // The first item is taken as it stands, and each later one must be preceded by a comma. "[1,]"
    // fails with "trailing comma", and "[1 2]" with the expected message.
    if (first_.back()) {
        first_.back() = false;
    } else if (*c == ',') {
        ++index_;
        c = skip_whitespace();
        if (!c) return std::unexpected(peek_error("EOF while parsing a value"));
        if (*c == close) return std::unexpected(peek_error("trailing comma"));
    } else {
        return std::unexpected(peek_error(std::string(expected)));
    }
    return true;
}

ReadResult<std::optional<std::string>> Reader::next_key() {
    auto more = next_item('}', "EOF while parsing an object", "expected `,` or `}`");
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::nullopt;
    // next_item leaves the key's first character under the cursor.
    if (input_[index_] != '"') return std::unexpected(peek_error("key must be a string"));
    std::string key;
    if (auto parsed = parse_string(&key); !parsed) return std::unexpected(parsed.error());
    colon_pending_ = true;
    return key;
}

ReadResult<bool> Reader::next_element() {
    return next_item(']', "EOF while parsing a list", "expected `,` or `]`");
}

// For a caller that has read all the elements it wants: anything but the closing bracket is an
// error, and "[1,]" still reports a trailing comma rather than trailing characters.
ReadResult<void> Reader::end_array() {
    const std::optional<char> c = skip_whitespace();
    if (!c) return std::unexpected(peek_error("EOF while parsing a list"));
    if (*c == ']') {
        ++index_;
        first_.pop_back();
        return {};
    }
    if (*c == ',') {
        ++index_;
        const std::optional<char> after = skip_whitespace();
        if (after == ']') return std::unexpected(peek_error("trailing comma"));
    }
    return std::unexpected(peek_error("trailing characters"));
}

ReadResult<void> Reader::read_ident(std::string_view rest) {
    for (const char expected : rest) {
        // Each mismatching character is consumed, so error points at it: "nul" ends in EOF, and
        // "nuxl" fails at the x.
        if (index_ == input_.size()) return std::unexpected(error("EOF while parsing a value"));
        if (input_[index_++] != expected) return std::unexpected(error("expected ident"));
    }
    return {};
}

ReadResult<void> Reader::read_null() {
    const auto c = value_start();
    if (!c) return std::unexpected(c.error());
    if (*c != 'n') return std::unexpected(invalid_type("unit"));
    ++index_;
    return read_ident("ull");
}

ReadResult<bool> Reader::read_bool(std::string_view wanted) {
    const auto c = value_start();
    if (!c) return std::unexpected(c.error());
    if (*c != 't' && *c != 'f') return std::unexpected(invalid_type(wanted));
    ++index_;
    if (auto ident = read_ident(*c == 't' ? "rue" : "alse"); !ident) {
        return std::unexpected(ident.error());
    }
    return *c == 't';
}

ReadResult<std::string> Reader::read_string(std::string_view wanted) {
    const auto c = value_start();
    if (!c) return std::unexpected(c.error());
    if (*c != '"') return std::unexpected(invalid_type(wanted));
    std::string text;
    if (auto parsed = parse_string(&text); !parsed) return std::unexpected(parsed.error());
    return text;
}

ReadResult<std::optional<std::string>> Reader::read_optional_string(std::string_view wanted) {
    const auto c = value_start();
    if (!c) return std::unexpected(c.error());
    // null reads as no string. Anything else must be a string, and otherwise the message quotes
    // wanted.
    if (*c == 'n') {
        if (auto null = read_null(); !null) return std::unexpected(null.error());
        return std::nullopt;
    }
    auto text = read_string(wanted);
    if (!text) return std::unexpected(text.error());
    return *std::move(text);
}

ReadResult<Number> Reader::read_number() {
    const auto c = value_start();
    if (!c) return std::unexpected(c.error());
    if (*c != '-' && !is_digit(*c)) return std::unexpected(invalid_type("a number"));
    return parse_number();
}

ReadResult<std::uint64_t> Reader::read_u64(std::string_view wanted) {
    const auto c = value_start();
    if (!c) return std::unexpected(c.error());
    if (*c != '-' && !is_digit(*c)) return std::unexpected(invalid_type(wanted));
    const auto number = parse_number();
    if (!number) return std::unexpected(number.error());
    // Negatives are parsed as int64, or as a double when they don't fit. So "-1" fails as an
    // invalid value and "1.5" as an invalid type, each quoting the number.
    if (const auto* n = std::get_if<std::uint64_t>(&number->value)) return *n;
    if (std::holds_alternative<std::int64_t>(number->value)) {
        return std::unexpected(error(invalid_value_message(describe_number(*number), wanted)));
    }
    return std::unexpected(error(invalid_type_message(describe_number(*number), wanted)));
}

ReadResult<std::uint32_t> Reader::read_u32(std::string_view wanted) {
    const auto n = read_u64(wanted);
    if (!n) return std::unexpected(n.error());
    // 4294967296 parses as a u64 but exceeds the u32 maximum, so it fails as an invalid value.
    if (*n > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(error(invalid_value_message(describe_number(Number{*n}), wanted)));
    }
    return static_cast<std::uint32_t>(*n);
}

ReadResult<void> Reader::skip_value() {
    const auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    // Scalars are read and discarded. Strings are parsed without keeping their text, so escapes
    // and UTF-8 are still checked.
    switch (*kind) {
        case Kind::Null:
            return read_null();
        case Kind::Boolean: {
            auto b = read_bool();
            if (!b) return std::unexpected(b.error());
            return {};
        }
        case Kind::Number: {
            auto n = parse_number();
            if (!n) return std::unexpected(n.error());
            return {};
        }
        case Kind::String:
            return parse_string(nullptr);
        case Kind::Array: {
            // A container is entered and walked item by item, recursing once per level of nesting.
            if (auto entered = enter(); !entered) return entered;
            while (true) {
                const auto more = next_element();
                if (!more) return std::unexpected(more.error());
                if (!*more) return {};
                if (auto skipped = skip_value(); !skipped) return skipped;
            }
        }
        case Kind::Object: {
            if (auto entered = enter(); !entered) return entered;
            while (true) {
                const auto key = next_key();
                if (!key) return std::unexpected(key.error());
                if (!*key) return {};
                if (auto skipped = skip_value(); !skipped) return skipped;
            }
        }
    }
    return {};
}

ReadResult<void> Reader::finish() {
    // Only whitespace may follow the top-level value.
    if (skip_whitespace()) return std::unexpected(peek_error("trailing characters"));
    return {};
}

ReadError Reader::invalid_type(std::string_view wanted) {
    const auto kind = peek();
    if (!kind) return kind.error();
    std::string found;
    // A scalar is consumed so its text can be quoted, and the error lands after it. Arrays and
    // objects are named but left unread.
    switch (*kind) {
        case Kind::Null: {
            if (auto null = read_null(); !null) return null.error();
            found = "null";
            break;
        }
        case Kind::Boolean: {
            const auto b = read_bool();
            if (!b) return b.error();
            found = fmt::format("boolean `{}`", *b);
            break;
        }
        case Kind::Number: {
            const auto n = parse_number();
            if (!n) return n.error();
            found = describe_number(*n);
            break;
        }
        case Kind::String: {
            std::string text;
            if (auto parsed = parse_string(&text); !parsed) return parsed.error();
            found = describe_string(text);
            break;
        }
        case Kind::Array:
            found = "sequence";
            break;
        case Kind::Object:
            found = "map";
            break;
    }
    return error(invalid_type_message(found, wanted));
}

ReadResult<std::uint16_t> Reader::parse_hex4() {
    // When the escape is short, the cursor moves to the end so the EOF error is reported there.
    if (input_.size() - index_ < 4) {
        index_ = input_.size();
        return std::unexpected(error("EOF while parsing a string"));
    }
    std::uint16_t value = 0;
    bool valid = true;
    for (std::size_t i = 0; i < 4; ++i) {
        const int digit = hex_value(input_[index_ + i]);
        // All four characters are consumed, even past a bad one, so "invalid escape" is reported
        // after the whole escape.
        if (digit < 0) valid = false;
        value = static_cast<std::uint16_t>(value * 16 + (digit < 0 ? 0 : digit));
    }
    index_ += 4;
    if (!valid) return std::unexpected(error("invalid escape"));
    return value;
}

ReadResult<char32_t> Reader::parse_unicode_escape() {
    const auto first = parse_hex4();
    if (!first) return std::unexpected(first.error());
    // A low surrogate can only come second in a pair.
    if (*first >= 0xDC00 && *first <= 0xDFFF) {
        return std::unexpected(error("lone leading surrogate in hex escape"));
    }
    if (*first < 0xD800 || *first > 0xDBFF) return static_cast<char32_t>(*first);
    // A high surrogate: its low half must follow as another escape.
    for (const char expected : {'\\', 'u'}) {
        if (index_ == input_.size()) return std::unexpected(error("EOF while parsing a string"));
        if (input_[index_++] != expected) {
            return std::unexpected(error("unexpected end of hex escape"));
        }
    }
    const auto second = parse_hex4();
    if (!second) return std::unexpected(second.error());
    if (*second < 0xDC00 || *second > 0xDFFF) {
        return std::unexpected(error("lone leading surrogate in hex escape"));
    }
    return 0x10000 + ((static_cast<char32_t>(*first) - 0xD800) << 10) +
           (static_cast<char32_t>(*second) - 0xDC00);
}

ReadResult<void> Reader::parse_string(std::string* out) {
    ++index_;  // the opening quote
    std::string text;
    while (true) {
        const std::size_t start = index_;
        // A run of plain characters is copied with one append rather than byte by byte.
        while (index_ < input_.size()) {
            const char c = input_[index_];
            // Raw control characters below 0x20 are refused and must be escaped.
            if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) break;
            ++index_;
        }
        text.append(input_.substr(start, index_ - start));
        if (index_ == input_.size()) return std::unexpected(error("EOF while parsing a string"));
        const char c = input_[index_++];
        if (c == '"') break;
        if (c != '\\') {
            return std::unexpected(
                error("control character (\\u0000-\\u001F) found while parsing a string"));
        }
        if (index_ == input_.size()) return std::unexpected(error("EOF while parsing a string"));
        switch (input_[index_++]) {
            case '"':
                text += '"';
                break;
            case '\\':
                text += '\\';
                break;
            case '/':
                text += '/';
                break;
            case 'b':
                text += '\b';
                break;
            case 'f':
                text += '\f';
                break;
            case 'n':
                text += '\n';
                break;
            case 'r':
                text += '\r';
                break;
            case 't':
                text += '\t';
                break;
            case 'u': {
                const auto code_point = parse_unicode_escape();
                if (!code_point) return std::unexpected(code_point.error());
                append_utf8(text, *code_point);
                break;
            }
            default:
                return std::unexpected(error("invalid escape"));
        }
    }
    // The check runs on the whole decoded text, so raw input bytes that are not UTF-8 fail here,
    // after the closing quote.
    if (!is_utf8(text)) return std::unexpected(error("invalid unicode code point"));
    // A null out checks the string and discards it, as skip_value uses it.
    if (out) *out = std::move(text);
    return {};
}

ReadResult<Number> Reader::parse_number() {
    const std::size_t start = index_;
    const bool negative = input_[index_] == '-';
    if (negative) ++index_;
    if (index_ == input_.size()) return std::unexpected(error("EOF while parsing a value"));
    const char first = input_[index_++];
    if (!is_digit(first)) return std::unexpected(error("invalid number"));
    // A leading zero may not be followed by digits: "012" fails, while "0.12" and "0" pass.
    if (first == '0' && index_ < input_.size() && is_digit(input_[index_])) {
        return std::unexpected(peek_error("invalid number"));
    }
    while (index_ < input_.size() && is_digit(input_[index_]))
        ++index_;
    const std::size_t integer_end = index_;
    bool is_float = false;

    if (index_ < input_.size() && input_[index_] == '.') {
        is_float = true;
        ++index_;
        const std::size_t digits = index_;
        while (index_ < input_.size() && is_digit(input_[index_]))
            ++index_;
        // A decimal point needs at least one digit after it, so "1." fails.
        if (index_ == digits) {
            return std::unexpected(index_ == input_.size() ? peek_error("EOF while parsing a value")
                                                           : peek_error("invalid number"));
        }
    }
    if (index_ < input_.size() && (input_[index_] == 'e' || input_[index_] == 'E')) {
        is_float = true;
        ++index_;
        if (index_ < input_.size() && (input_[index_] == '+' || input_[index_] == '-')) ++index_;
        if (index_ == input_.size() || !is_digit(input_[index_])) {
            // The offending character is consumed so the error points at it: "1e+x" reports the x.
            if (index_ < input_.size()) ++index_;
            return std::unexpected(error("invalid number"));
        }
        while (index_ < input_.size() && is_digit(input_[index_]))
            ++index_;
    }

    const char* begin = input_.data() + start;
    const char* end = input_.data() + index_;
    if (!is_float) {
        // An integer is read as a magnitude from the digits after any minus sign. A magnitude
        // beyond u64 makes from_chars fail and falls through to the double path.
        const char* digits = input_.data() + (negative ? start + 1 : start);
        std::uint64_t magnitude = 0;
        const auto [ptr, ec] = std::from_chars(digits, input_.data() + integer_end, magnitude);
        if (ec == std::errc() && ptr == input_.data() + integer_end) {
            if (!negative) return Number{magnitude};
            // -0 and magnitudes below the i64 range are floating-point, like other readers'.
            if (magnitude != 0 && magnitude <= std::uint64_t{1} << 63) {
                // Negating in unsigned arithmetic maps 2^63 to the lowest int64 without signed
                // overflow.
                return Number{static_cast<std::int64_t>(0 - magnitude)};
            }
        }
    }
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // from_chars reports both overflow and underflow as out of range, and decimal_exponent tells
    // them apart: "1e400" has 400 and fails, while "1e-400" has -400 and becomes a zero that keeps
    // the sign.
    if (ec == std::errc::result_out_of_range) {
        // Out of range both ways: too large is refused, too small reads as zero.
        if (decimal_exponent(input_.substr(start, index_ - start)) > 0) {
            return std::unexpected(error("number out of range"));
        }
        return Number{negative ? -0.0 : 0.0};
    }
    if (ec != std::errc() || ptr != end) return std::unexpected(error("invalid number"));
    if (std::isinf(value)) return std::unexpected(error("number out of range"));
    return Number{value};
}

}  // namespace vorpa::platform::json
