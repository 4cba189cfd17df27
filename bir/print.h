#pragma once

#include <cstddef>
#include <string>

#include "bir/program.h"

// The text form of Bridge IR, for people to read (`vorpa ir`); nothing parses it back. Every
// line ends with a line feed. Nested blocks indent by two blanks per level; the printers
// recurse once per level of nesting, so print deep programs on the pipeline thread.

namespace vorpa::bir {

// "def name (x_1 : obj) : obj :=" and the body one level deeper, or the one line
// "extern name (x_1 : u64) : u64 := c \"symbol\"".
std::string print_declaration(const Declaration& declaration);

// "-- Bridge IR version 3", the initializers of each module that has some, then every
// declaration in order, with nothing between them.
std::string print_program(const Program& program);

// Appends the block's statements and terminator, each indented by 2 × depth blanks.
void print_block(std::string& out, const Block& block, std::size_t depth);

// " (x_1 : obj) (x_2 : @& u8)": every parameter brings its own leading blank.
std::string print_params(const List<Param>& params);

// " x_1 ◾": every argument brings its own leading blank.
std::string print_args(const List<Arg>& args);

// "x_1", or "◾" for an erased argument.
std::string print_arg(const Arg& arg);

}  // namespace vorpa::bir
