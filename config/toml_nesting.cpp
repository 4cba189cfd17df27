/*
 * Scans TOML text once, byte by byte, and tracks depth without building a tree. A table header
 * sets the base depth of the keys under it, each dotted key part adds one, and each array or
 * inline table opened in a value adds one more. Strings and comments are skipped so that brackets
 * inside them do not count. The first depth past the limit is stored with its line and column and
 * ends the scan, and check_nesting returns that error or nothing.
 */
#include "config/toml_nesting.h"

#include <vector>

#include <fmt/format.h>

namespace vorpa::config::toml_reading {
namespace {

class NestingScan {
  public:
    NestingScan(std::string_view source, std::size_t limit) : source_(source), limit_(limit) {}

    std::optional<ReadingError> run() {
        while (pos_ < source_.size() && !error_)
            step();
        return std::move(error_);
    }

  private:
    // One open array or inline table; closing it restores the depth of the container around it.
    struct Frame {
        bool inline_table;
        std::size_t depth;  // of the values directly inside
    };

    // Gives NUL past the end, so callers can look ahead without a bounds check.
    char peek(std::size_t ahead = 0) const {
        return pos_ + ahead < source_.size() ? source_[pos_ + ahead] : '\0';
    }

    // Moves past one byte, keeping the position in characters as the parser counts them.
    void advance() {
        // UTF-8 continuation bytes (10xxxxxx) leave the column alone, so a two-byte é moves it by
        // one.
        const unsigned char byte = static_cast<unsigned char>(source_[pos_++]);
        if (byte == '\n') {
            ++line_;
            column_ = 1;
        } else if ((byte & 0xC0) != 0x80) {
            ++column_;
        }
    }

    bool starts_with(std::string_view text) const { return source_.substr(pos_).starts_with(text); }

    // The string at the current quote; a one-line string also ends at the line's end, where
    // the parser will refuse it.
    void skip_string() {
        const char quote = peek();
        const bool escapes = quote == '"';
        const std::string_view triple = escapes ? "\"\"\"" : "'''";
        // Multi-line form: an escape consumes the backslash and the next byte, so \""" does not
        // close it; an unclosed string runs to the end of the input.
        if (starts_with(triple)) {
            for (int i = 0; i < 3; ++i)
                advance();
            while (pos_ < source_.size() && !starts_with(triple)) {
                if (escapes && peek() == '\\' && pos_ + 1 < source_.size()) advance();
                advance();
            }
            for (int i = 0; i < 3 && pos_ < source_.size(); ++i)
                advance();
            // Up to two more quotes still belong to the string.
            for (int i = 0; i < 2 && peek() == quote; ++i)
                advance();
            return;
        }
        advance();
        while (pos_ < source_.size() && peek() != quote && peek() != '\n') {
            // The backslash and the escaped byte are skipped together, so \" does not end the
            // string; a backslash before a line break is not, so the line end still stops it.
            if (escapes && peek() == '\\' && pos_ + 1 < source_.size() && peek(1) != '\n') {
                advance();
            }
            advance();
        }
        // When the scan stopped at a line break, the newline is left for step() to handle.
        if (peek() == quote) advance();
    }

    void check(std::size_t depth) {
        // Only the first error is kept, and run() stops once it is set.
        if (depth <= limit_ || error_) return;
        toml::source_region where;
        where.begin = {static_cast<toml::source_index>(line_),
                       static_cast<toml::source_index>(column_)};
        where.end = {where.begin.line, static_cast<toml::source_index>(column_ + 1)};
        error_ = ReadingError{
            fmt::format("nesting too deep: tables, arrays and dotted keys nest more than {} "
                        "levels here",
                        limit_),
            where};
    }

    // Top-level keys count from the last header's depth; keys inside an inline table count from
    // that table's depth.
    std::size_t key_base() const { return frames_.empty() ? header_depth_ : frames_.back().depth; }

    // After a header [a.b] (depth 2), a key x on the next line is checked at 3.
    void start_key() {
        in_key_ = true;
        key_parts_ = 1;
        check(key_base() + key_parts_);
    }

    void open(bool inline_table) {
        // Trace: under [a], `x = [[1]]` gives x a value depth of 2, the outer array 3 and the
        // inner array 4.
        frames_.push_back({inline_table, value_depth_ + 1});
        check(frames_.back().depth);
        value_depth_ = frames_.back().depth;
        if (inline_table) start_key();
    }

    void close(bool inline_table) {
        // A stray or mismatched closer is ignored; the parser reports it.
        if (frames_.empty() || frames_.back().inline_table != inline_table) return;
        frames_.pop_back();
        in_key_ = false;
        // Only an enclosing array sets the depth of the values that follow; an enclosing inline
        // table waits for its comma to start a key.
        if (!frames_.empty() && !frames_.back().inline_table) value_depth_ = frames_.back().depth;
    }

    void step() {
        const char c = peek();
        // The newline that ends the comment is left for the next step.
        if (c == '#') {
            while (pos_ < source_.size() && peek() != '\n')
                advance();
            return;
        }
        if (c == '"' || c == '\'') {
            line_start_ = false;
            skip_string();
            return;
        }
        // Newlines inside arrays or inline tables continue the value; only at top level does a new
        // line start a fresh key under the current header.
        if (c == '\n') {
            advance();
            if (frames_.empty()) {
                header_ = false;
                line_start_ = true;
                start_key();
            }
            return;
        }
        const bool blank = c == ' ' || c == '\t' || c == '\r';
        const bool at_line_start = line_start_;
        // Leading blanks keep line_start_ set, so an indented [header] is still recognised.
        if (!blank) line_start_ = false;
        if (in_key_) {
            key_character(c, at_line_start);
        } else {
            value_character(c);
        }
        advance();
    }

    void key_character(char c, bool at_line_start) {
        if (c == '[' && at_line_start && frames_.empty()) {
            // A table header names its table from the top, whatever came before.
            header_ = true;
            header_depth_ = 0;
            array_of_tables_ = peek(1) == '[';
            if (array_of_tables_) advance();
            key_parts_ = 1;
            check(key_parts_);
        } else if (c == '.') {
            ++key_parts_;
            check(key_base() + key_parts_);
        } else if (c == ']' && header_) {
            header_ = false;
            in_key_ = false;
            // An array-of-tables header adds a level for the array: [[a.b]] gives header depth 3,
            // so a key under it stands at 4.
            header_depth_ = key_parts_ + (array_of_tables_ ? 1 : 0);
            check(header_depth_);
        } else if (c == '=' && !header_) {
            in_key_ = false;
            // The value stands at the key's full depth: a top-level `a.b.c = 1` puts it at 3.
            value_depth_ = key_base() + key_parts_;
        } else if (c == '}') {
            // A '}' where a key is expected closes an empty inline table `{}` or one ending in a
            // comma.
            close(true);
        }
    }

    void value_character(char c) {
        switch (c) {
            case '[':
                open(false);
                break;
            case '{':
                open(true);
                break;
            case ']':
                close(false);
                break;
            case '}':
                close(true);
                break;
            case ',':
                // In an array, a comma keeps the next element at the array's depth and starts no
                // key.
                if (!frames_.empty() && frames_.back().inline_table) start_key();
                break;
            default:
                break;
        }
    }

    std::string_view source_;
    std::size_t limit_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t column_ = 1;
    std::vector<Frame> frames_;
    bool in_key_ = true;
    bool line_start_ = true;
    bool header_ = false;
    bool array_of_tables_ = false;
    std::size_t key_parts_ = 1;
    std::size_t header_depth_ = 0;
    std::size_t value_depth_ = 0;
    std::optional<ReadingError> error_;
};

}  // namespace

// Each call uses a fresh scanner. With limit 128, depth 128 passes and 129 is refused.
std::optional<ReadingError> check_nesting(std::string_view source, std::size_t limit) {
    return NestingScan(source, limit).run();
}

}  // namespace vorpa::config::toml_reading
