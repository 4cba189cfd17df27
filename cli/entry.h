#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace vorpa::cli {

// The whole run of `vorpa` over its arguments (the program path first): the output-option
// pre-pass, the parser, the command, and the exit status. Errors go to `err`.
int run_vorpa(std::vector<std::string> args, std::ostream& out, std::ostream& err);

}  // namespace vorpa::cli
