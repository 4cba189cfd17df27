#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/output_args.h"
#include "error/error.h"

namespace vorpa::cli {

// Runs one parsed command, printing what it reports to `out` (and what it reports without
// failing, such as composition conflicts, to `err`); returns its exit status or the error
// that ends it. `arguments` are the command line as given, which advice may repeat.
error::Result<int> run_command(const Cli& cli, OutputArgs output_args,
                               const std::vector<std::string>& arguments, std::ostream& out,
                               std::ostream& err);

}  // namespace vorpa::cli
