#include "cli/dispatch.h"

#include <fmt/format.h>

#include "cli/configuration_resolution.h"

namespace vorpa::cli {
namespace {

// `assurance`, `runtime` and `self` find their configuration, if any, on their own.
bool works_on_a_project(const Command& command) {
    return !std::holds_alternative<command::Assurance>(command) &&
           !std::holds_alternative<command::Runtime>(command) &&
           !std::holds_alternative<command::Itself>(command);
}

}  // namespace

// Scaffolding until the command handlers exist: after the configuration is resolved, every
// command reports that it is not available yet instead of pretending to succeed.
driver::Result<int> run_command(Cli cli, OutputArgs /*output_args*/) {
    if (works_on_a_project(cli.command)) {
        auto configuration = resolve_configuration(cli.options);
        if (!configuration) return std::unexpected(std::move(configuration.error()));
        // The handlers will take the configuration and this context.
        [[maybe_unused]] const driver::BuildContext context =
            project_directories(configuration->base_dir);
    }
    return std::unexpected(driver::DriverError::Coded(std::vector<driver::CodedItem>{{
        fmt::format("`vorpa {}` is not available in this build yet", command_word(cli.command)),
        driver::DiagnosticCode::InternalGenerator,
    }}));
}

}  // namespace vorpa::cli
