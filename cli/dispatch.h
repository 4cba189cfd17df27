#pragma once

#include <iosfwd>

#include "cli/command_line.h"
#include "cli/output_args.h"
#include "error/error.h"

namespace vorpa::cli {

// Runs one parsed command, printing what it reports to `out` (and what it reports without
// failing, such as composition conflicts, to `err`); returns its exit status or the error
// that ends it.
driver::Result<int> run_command(const Cli& cli, OutputArgs output_args, std::ostream& out,
                                std::ostream& err);

}  // namespace vorpa::cli
