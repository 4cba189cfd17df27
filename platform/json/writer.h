#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/reader.h"

namespace vorpa::platform::json {

// Compact: no whitespace between tokens and no final line feed (texts that are hashed or
// sent to a plug-in). Pretty: two blanks of indentation per level, ": " after a member
// name, one member or element per line, and a line feed after the root value (files).
enum class Layout { Compact, Pretty };

struct WriteError {
    std::string message;

    bool operator==(const WriteError&) const = default;
};

// The tool's one JSON writer. It appends to a caller's text, in the order of the calls:
// members are written in the order the caller gives them, so a record writes its members
// in declaration order and a map walks its keys in byte order.
//
// The first failure (a text or path that is not UTF-8) is kept and every later call is
// ignored; what was appended before it stays in the text, which the caller then discards.
// Calls that break the nesting (a value in an object without a member name, an unmatched
// end) are broken invariants and panic.
class Writer {
  public:
    explicit Writer(std::string& out, Layout layout = Layout::Compact);

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();

    // The name of the next member of the current object; its value follows.
    void key(std::string_view name);

    void string(std::string_view text);
    // A path as the string of its text; fails when the text is not UTF-8.
    void path(const std::filesystem::path& path);
    void unsigned_integer(std::uint64_t value);
    // Any number as read; a floating-point number keeps a fraction or exponent so that it
    // reads back as one (3.0, not 3). It must be finite, as the reader only gives such.
    void number(const Number& value);
    void boolean(bool value);
    void null();

    // The first failure, if any.
    std::expected<void, WriteError> status() const;

  private:
    struct Frame {
        bool object;
        std::size_t count;
    };

    void before_value();
    void after_value();
    void new_line(std::size_t depth);
    void append_string(std::string_view text);

    std::string& out_;
    Layout layout_;
    std::vector<Frame> open_;
    bool key_pending_ = false;
    bool finished_ = false;
    std::optional<WriteError> error_;
};

}  // namespace vorpa::platform::json
