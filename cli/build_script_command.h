#pragma once

#include <ostream>

#include "cli/command_context.h"
#include "cli/command_line.h"
#include "error/error.h"

namespace vorpa::cli {

// `vorpa build-script`, the engine behind vorpa-build's `Builder::compile_lean`: reads the
// Cargo target from the build script's environment, runs the cached Rust build of the
// configured project for it into `--out-dir`, and prints the build's Cargo instructions (its
// link directives, and a rerun-if-changed line per input file unless `emit-rerun-if-changed`
// is false), then "vorpa::program-name=", "vorpa::output-dir=" and "vorpa::up-to-date=" lines
// for the crate that called it.
error::Result<void> run_build_script(const CommandContext& context, const BuildScriptArgs& args,
                                     std::ostream& out);

}  // namespace vorpa::cli
