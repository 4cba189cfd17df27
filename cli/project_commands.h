#pragma once

#include <iosfwd>
#include <string_view>

#include "cli/command_context.h"
#include "error/error.h"

namespace vorpa::cli {

// `vorpa ir NAME`: analyses the project and prints the text form of NAME and of the
// declarations the compiler made from it.
error::Result<void> run_ir(const CommandContext& context, std::string_view name, std::ostream& out);

// `vorpa inspect NAME`: analyses the project and prints what vorpa knows of NAME.
error::Result<void> run_inspect(const CommandContext& context, std::string_view name,
                                std::ostream& out);

// `vorpa rust NAME`: compiles the project's Rust output in memory and prints the generated
// Rust of NAME and, for an exported function, its facade function.
error::Result<void> run_rust(const CommandContext& context, std::string_view name,
                             std::ostream& out);

// `vorpa externs` and `vorpa mappings`: the Rust output's externs.json and names.json.
error::Result<void> run_externs(const CommandContext& context, std::ostream& out);
error::Result<void> run_mappings(const CommandContext& context, std::ostream& out);

// `vorpa prepare`: builds the worker for the project's toolchain, or finds it in the cache.
error::Result<void> run_prepare(const CommandContext& context, std::ostream& out);

// `vorpa setup`: installs the pinned toolchain when it is missing, whatever
// `install-toolchain` says, has Lake materialise the locked dependencies, and prepares the
// worker.
error::Result<void> run_setup(const CommandContext& context, std::ostream& out);

}  // namespace vorpa::cli
