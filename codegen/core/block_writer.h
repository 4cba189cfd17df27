#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "codegen/core/source_writer.h"

// The block writer through which binding files are written: a block is target text as a raw
// string literal, indented in the C++ source like the code around it, with named holes.
//
//     emit(writer, R"(
//         def $name$(self):
//             $body$
//     )", {{"name", name}, {"body", body}});
//
// - A line break right after the opening quote and the blank last line before the closing one
//   are not part of the block; the indentation common to its lines is removed.
// - A block is indented with four blanks per level, as the C++ around it; each level becomes
//   one unit of the target (four blanks, two blanks or a tab), and blanks short of a level stay
//   blanks. The block's lines start at the writer's depth.
// - `$name$` is replaced by the text of the hole `name`, which must be one line. A hole alone
//   on its line takes any number of lines, each written at the hole's column (empty lines stay
//   empty); with an empty text the line disappears. Its text is target text already indented
//   in the target's unit.
// - A hole marked `HoleText::AsGiven` takes its text as it is, wherever it stands: the lines
//   after the first are not indented. A name in a block comment or a template literal keeps
//   its line breaks so.
// - `$$` is one dollar sign.
// A hole without text, a text no hole takes, a malformed hole and more than 64 holes in one
// block are mistakes of the writer that calls, and panic.
namespace vorpa::codegen {

enum class HoleText {
    Indented,  // one line inside a line, or lines at the column of a hole alone on its line
    AsGiven,   // the text as it is, its line breaks and the lines after them untouched
};

struct Hole {
    std::string_view name;
    std::string_view text;
    HoleText form = HoleText::Indented;
};

using Holes = std::initializer_list<Hole>;

class BlockWriter {
  public:
    // Appends to `out`, `depth` units of `unit` deep.
    BlockWriter(std::string& out, std::string_view unit, std::size_t depth = 0)
        : out_(out), unit_(unit), depth_(depth) {}

    void emit(std::string_view block, Holes holes = {}) const;

  private:
    std::string& out_;
    std::string_view unit_;
    std::size_t depth_;
};

// A block's text at depth zero: the text for a hole alone on its line in another block.
std::string block_text(std::string_view block, Holes holes = {}, std::string_view unit = "    ");

// A block in a line writer's text, at the line writer's level and with its unit of four blanks.
void emit(SourceWriter& writer, std::string_view block, Holes holes = {});

}  // namespace vorpa::codegen
