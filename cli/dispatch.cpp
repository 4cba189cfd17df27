#include "cli/dispatch.h"

#include <fmt/format.h>

namespace vorpa::cli {

// Scaffolding until the command handlers exist: every command reports that it is not
// available yet instead of pretending to succeed.
driver::Result<int> run_command(Cli cli, OutputArgs /*output_args*/) {
    return std::unexpected(driver::DriverError::Coded(std::vector<driver::CodedItem>{{
        fmt::format("`vorpa {}` is not available in this build yet", command_word(cli.command)),
        driver::DiagnosticCode::InternalGenerator,
    }}));
}

}  // namespace vorpa::cli
