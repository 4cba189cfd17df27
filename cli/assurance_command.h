#pragma once

#include <iosfwd>

#include "cli/command_line.h"
#include "driver/error.h"

namespace vorpa::cli {

// `vorpa assurance`. Without a project (no --config or --project and no vorpa.toml in the
// current directory) it only composes the --compose files, which needs at least two. Returns
// 0, or 3 when composed documents describe a shared record differently; errors otherwise.
driver::Result<int> run_assurance(const Options& options, const AssuranceArgs& args,
                                  std::ostream& out, std::ostream& err);

}  // namespace vorpa::cli
