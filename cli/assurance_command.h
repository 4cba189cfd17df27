#pragma once

#include <iosfwd>

#include "cli/command_line.h"
#include "error/error.h"

namespace vorpa::cli {

// `vorpa assurance`. On a project it reports the selected exports of the project's document
// (human text or JSON), checks the policies with --policy and composes the document with
// the --compose files. Without a project (no --config or --project and no vorpa.toml in the
// current directory) it only composes the --compose files, which needs at least two.
// Returns 2 for policy violations, else 3 for composition conflicts, else 0.
error::Result<int> run_assurance(const Options& options, const AssuranceArgs& args,
                                 std::ostream& out, std::ostream& err);

}  // namespace vorpa::cli
