#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorpa::codegen {

// The line writer through which every generator produces source text. It owns the growing
// text and the indentation; it never looks inside the lines it is given, so a text with
// embedded line breaks has only its first line indented.
struct SourceWriter {
    // Lines deeper than this stay at its column: a body nested thousands of levels deep would
    // otherwise grow quadratically, into gigabytes of blanks.
    static constexpr std::size_t kMaxIndentLevels = 32;

    std::string out;
    std::size_t indent = 0;

    // Appends the text on its own line after four blanks per level (at most
    // kMaxIndentLevels); an empty text appends only the line break.
    void line(std::string_view text);
    // A line that opens a block: the following lines are one level deeper.
    void open(std::string_view text);
    // A line that closes a block opened by `open` (or by raising `indent`).
    void close(std::string_view text);
};

}  // namespace vorpa::codegen
