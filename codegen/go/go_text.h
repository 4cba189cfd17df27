#pragma once

#include <string>
#include <string_view>

#include "codegen/core/block_writer.h"

// Forms in which names from Lean and the configuration enter the generated Go file: inside a
// comment line, inside a string literal, inside a format string, and the test of whether the
// file's code (not its comments or strings) uses a package; and Go text written as blocks.
namespace vorpa::codegen::go {

// A block of Go text (codegen/core/block_writer.h) appended to `out`, a tab per level.
void emit_go(std::string& out, std::string_view block, Holes holes = {});

// A block's Go text at depth zero: the text for a hole alone on its line in another block.
std::string go_block(std::string_view block, Holes holes = {});

// The text with every control character but the tab as a blank, so that it ends no comment
// line.
std::string go_comment_text(std::string_view text);

// The text as the inside of an interpreted string literal: `"` and `\` escaped, control
// characters as \x escapes.
std::string go_string_content(std::string_view text);

// As `go_string_content`, with `%` doubled: the inside of a format string of vorpa.Malformed.
std::string go_format_content(std::string_view text);

// Whether the Go code mentions the package: `package` followed by "." where no identifier
// character comes before it, outside comments and string literals.
bool go_code_uses(std::string_view code, std::string_view package);

}  // namespace vorpa::codegen::go
