#pragma once

#include "cli/command_line.h"
#include "cli/output_args.h"
#include "driver/error.h"

namespace vorpa::cli {

// Runs one parsed command; returns its exit status or the error that ends it.
driver::Result<int> run_command(Cli cli, OutputArgs output_args);

}  // namespace vorpa::cli
