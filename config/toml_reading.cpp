/*
 * Converts parsed TOML nodes into typed values and builds the messages users see. Each reader
 * checks the node's kind; on a mismatch it returns an "invalid type" error naming what describe()
 * found, and the integer readers also check the range. in_document_order orders a table's entries
 * by their source position so that record readers report the first problem in the file. render()
 * takes an error's region and the source text and draws the line concerned with a caret marker
 * beneath it, escaping non-printable characters in both the line and the message.
 */
#include "config/toml_reading.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "error/try.h"
#include "platform/text.h"

namespace vorpa::config::toml_reading {
namespace {

// Floats show like numbers in source: always with a fraction or an exponent.
std::string float_text(double value) {
    // fmt's shortest form prints 1.0 as "1", so a text of only sign and digits gets ".0" appended;
    // 1.5 and "1e+300" already contain other characters and stay as they are.
    std::string text = fmt::format("{}", value);
    if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
    return text;
}

template <class T>
std::string streamed(const T& value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// For an integer of the right kind whose value is out of range.
ReadingError invalid_value(const toml::node& node, std::int64_t value, std::string_view expected) {
    return {fmt::format("invalid value: integer `{}`, expected {}", value, expected),
            node.source()};
}

// The line with that 1-based number, without its line break.
std::string_view source_line(std::string_view source, std::size_t number) {
    // Walks line breaks up to the wanted line; a number past the last line gives an empty view.
    std::size_t start = 0;
    for (std::size_t line = 1; line < number; ++line) {
        const std::size_t end = source.find('\n', start);
        if (end == std::string_view::npos) return {};
        start = end + 1;
    }
    std::string_view line = source.substr(start);
    line = line.substr(0, line.find('\n'));
    // The '\r' of a CRLF line is dropped, so it neither shows nor counts as a column.
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// How many characters of a long line the excerpt shows on either side of the column.
constexpr std::size_t kExcerptContext = 60;

// The characters of a line as they are shown: printable ones and tabs as they are, others
// (escape sequences of a terminal among them) as \u{hex}.
std::vector<std::string> shown_characters(std::string_view line) {
    std::vector<std::string> shown;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t start = pos;
        bool valid;
        const char32_t c = platform::decode_utf8(line, pos, valid);
        if (valid && (c == U'\t' || platform::is_printable(c))) {
            shown.emplace_back(line.substr(start, pos - start));
        } else {
            shown.push_back(
                fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(valid ? c : 0xFFFD)));
        }
    }
    return shown;
}

// The message as shown: names and values in it come from the file.
std::string shown_message(std::string_view message) {
    std::string shown;
    for (const std::string& character : shown_characters(message))
        shown += character;
    return shown;
}

// The columns a shown character takes: one for a character, one per byte of an escape.
std::size_t display_width(const std::string& shown) {
    return shown.starts_with("\\u{") ? shown.size() : 1;
}

}  // namespace

std::string describe(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string:
            return "string " + platform::quote_text(*node.value<std::string>());
        case toml::node_type::integer:
            return fmt::format("integer `{}`", *node.value<std::int64_t>());
        case toml::node_type::floating_point:
            return fmt::format("floating point `{}`", float_text(*node.value<double>()));
        case toml::node_type::boolean:
            return fmt::format("boolean `{}`", *node.value<bool>());
        case toml::node_type::array:
            return "sequence";
        case toml::node_type::table:
            return "map";
        case toml::node_type::date:
            return fmt::format("datetime `{}`", streamed(*node.value<toml::date>()));
        case toml::node_type::time:
            return fmt::format("datetime `{}`", streamed(*node.value<toml::time>()));
        case toml::node_type::date_time:
            return fmt::format("datetime `{}`", streamed(*node.value<toml::date_time>()));
        case toml::node_type::none:
            break;
    }
    return "nothing";
}

ReadingError invalid_type(const toml::node& node, std::string_view expected) {
    return {fmt::format("invalid type: {}, expected {}", describe(node), expected), node.source()};
}

Read<std::string> read_string(const toml::node& node) {
    if (const auto* text = node.as_string()) return text->get();
    return std::unexpected(invalid_type(node, "a string"));
}

Read<std::filesystem::path> read_path(const toml::node& node) {
    const auto* text = node.as_string();
    if (!text) return std::unexpected(invalid_type(node, "path string"));
    // The system would end the path at the first NUL and name another file.
    if (text->get().find('\0') != std::string::npos) {
        return std::unexpected(
            ReadingError{fmt::format("invalid value: {}, expected a path without NUL characters",
                                     describe(node)),
                         node.source()});
    }
    return std::filesystem::path(text->get());
}

Read<bool> read_bool(const toml::node& node) {
    if (const auto* flag = node.as_boolean()) return flag->get();
    return std::unexpected(invalid_type(node, "a boolean"));
}

Read<std::uint32_t> read_u32(const toml::node& node) {
    const auto* integer = node.as_integer();
    if (!integer) return std::unexpected(invalid_type(node, "u32"));
    const std::int64_t value = integer->get();
    // TOML integers arrive as int64 and are kept within 0..4294967295, so 4294967296 gives
    // "invalid value: integer `4294967296`, expected u32".
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(invalid_value(node, value, "u32"));
    }
    return static_cast<std::uint32_t>(value);
}

Read<std::uint64_t> read_u64(const toml::node& node) {
    const auto* integer = node.as_integer();
    if (!integer) return std::unexpected(invalid_type(node, "u64"));
    // Every non-negative int64 fits in u64, so only the sign is checked.
    if (integer->get() < 0) return std::unexpected(invalid_value(node, integer->get(), "u64"));
    return static_cast<std::uint64_t>(integer->get());
}

Read<std::vector<std::string>> read_string_list(const toml::node& node) {
    return read_list<std::string>(node, read_string);
}

Read<std::set<std::string>> read_string_set(const toml::node& node) {
    VORPA_TRY_ASSIGN(list, read_string_list(node));
    // Duplicates merge: ["b","a","b"] gives {a, b}, and the result follows set order rather than
    // file order.
    return std::set<std::string>(std::make_move_iterator(list.begin()),
                                 std::make_move_iterator(list.end()));
}

std::vector<std::pair<const toml::key*, const toml::node*>> in_document_order(
    const toml::table& table) {
    std::vector<std::pair<const toml::key*, const toml::node*>> entries;
    entries.reserve(table.size());
    for (const auto& [key, value] : table) entries.emplace_back(&key, &value);
    // Sorting on each key's line, then column, restores the order of the file.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const toml::source_position& pa = a.first->source().begin;
        const toml::source_position& pb = b.first->source().begin;
        return std::pair(pa.line, pa.column) < std::pair(pb.line, pb.column);
    });
    return entries;
}

ReadingError unknown_field(const toml::key& key, const std::vector<std::string_view>& keys) {
    std::string expected;
    // One key gives "`out`", two give "`a` or `b`", and more give "one of `a`, `b`, `c`".
    if (keys.size() == 1) {
        expected = fmt::format("`{}`", keys[0]);
    } else if (keys.size() == 2) {
        expected = fmt::format("`{}` or `{}`", keys[0], keys[1]);
    } else {
        expected = "one of ";
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i > 0) expected += ", ";
            expected += fmt::format("`{}`", keys[i]);
        }
    }
    // The error points at the key, not at its value.
    return {fmt::format("unknown field `{}`, expected {}", key.str(), expected), key.source()};
}

ReadingError missing_field(const toml::node& record, std::string_view key) {
    // A missing key has no position of its own, so the error points at the whole record.
    return {fmt::format("missing field `{}`", key), record.source()};
}

ReadingError too_short(const toml::array& array, std::string_view record, std::size_t fields) {
    // Reports the array's actual size beside the record's field count, e.g. a one-element array
    // for a three-field record.
    return {fmt::format("invalid length {}, expected struct {} with {} elements", array.size(),
                        record, fields),
            array.source()};
}

std::string render(std::string_view source, const toml::source_region& where,
                   std::string_view message) {
    const std::size_t line_number = where.begin.line;
    const std::size_t column = where.begin.column;
    // A region without a position (line or column 0) yields just the message, still escaped.
    if (line_number == 0 || column == 0) return shown_message(message);

    // Columns count characters, not bytes. Each character is shown as it is, or escaped when
    // it could act on the terminal; tabs stay, so that the marker keeps its place under them.
    const std::vector<std::string> shown = shown_characters(source_line(source, line_number));
    const std::size_t count = shown.size();
    // at is the 0-based index of the column's character, clamped to the line's end so that a
    // column past it marks just after the last character.
    const std::size_t at = std::min(column - 1, count);
    std::size_t width = 1;
    // On one line the width is end minus begin (columns 1 to 7 mark six characters); a region that
    // runs onto later lines marks to the end of this line; otherwise it marks one character.
    if (where.end.line == where.begin.line && where.end.column > column) {
        width = where.end.column - column;
    } else if (where.end.line > where.begin.line) {
        width = count - at;
    }
    // A long line shows a window around the column.
    const std::size_t first = at > kExcerptContext ? at - kExcerptContext : 0;
    const std::size_t last = std::min(count, at + kExcerptContext);
    // The width is cut at the window's end but never drops below one caret.
    width = std::max<std::size_t>(1, std::min(width, last - at));

    std::string excerpt = first > 0 ? "..." : "";
    // Three spaces put the marker under the "..." prefix.
    std::string marker = first > 0 ? "   " : "";
    for (std::size_t i = first; i < last; ++i) {
        excerpt += shown[i];
        if (i < at) {
            // Tabs are copied into the marker so the terminal expands them the same way as in the
            // excerpt; each other character adds spaces equal to its display width.
            marker.append(shown[i] == "\t" ? std::string("\t")
                                           : std::string(display_width(shown[i]), ' '));
        }
    }
    if (last < count) excerpt += "...";
    std::size_t carets = 0;
    // Carets add up display widths, so an escaped character gets one caret per byte of its escape;
    // at the line's end (at == count) one caret still shows.
    for (std::size_t i = at; i < at + width && i < count; ++i)
        carets += display_width(shown[i]);
    marker.append(std::max<std::size_t>(1, carets), '^');

    const std::string number = std::to_string(line_number);
    const std::string gutter(number.size(), ' ');
    return fmt::format("TOML parse error at line {}, column {}\n{} |\n{} | {}\n{} | {}\n{}",
                       line_number, column, gutter, number, excerpt, gutter, marker,
                       shown_message(message));
}

}  // namespace vorpa::config::toml_reading
