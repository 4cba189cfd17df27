/*
 * Routes a parsed command line to its command body and turns each body's outcome into an exit
 * status or a DriverError. run_command first refuses output options outside generate. It then
 * sends runtime, assurance and self straight to their handlers, with no configuration. Every other
 * command goes through run_configured, which resolves the configuration once, builds one shared
 * CommandContext and visits the command variant. Generate and check run on the pipeline thread,
 * and their text is written to out only after that thread returns.
 */
#include "cli/dispatch.h"

#include <ostream>
#include <sstream>

#include <fmt/format.h>

#include "cli/assurance_command.h"
#include "cli/build_script_command.h"
#include "cli/check_command.h"
#include "cli/command_context.h"
#include "cli/configuration_resolution.h"
#include "cli/generate_command.h"
#include "cli/output_list.h"
#include "cli/project_commands.h"
#include "cli/runtime_command.h"
#include "cli/self_command.h"
#include "error/try.h"
#include "platform/overloaded.h"
#include "platform/pipeline_thread.h"
#include "platform/text.h"

namespace vorpa::cli {
namespace {

// What a command whose body is not built yet answers, rather than pretending to succeed.
error::DriverError not_available(const Command& command) {
    // This is reported as a coded diagnostic under the internal-generator code, so the run fails
    // instead of returning status 0.
    return error::DriverError::Coded(std::vector<error::CodedItem>{{
        fmt::format("`vorpa {}` is not available in this build yet", command_word(command)),
        error::DiagnosticCode::InternalGenerator,
    }});
}

error::Result<int> status_of(error::Result<void> done) {
    // Success always maps to exit status 0; a failure keeps its DriverError for the caller to
    // report.
    if (!done) return std::unexpected(std::move(done.error()));
    return 0;
}

// Runs a report that shows Lean names and shows its text escaped for the terminal: a name may
// hold ESC or bidirectional controls.
template <typename Report>
error::Result<int> for_terminal(std::ostream& out, const Report& report) {
    std::ostringstream text;
    error::Result<void> done = report(text);
    // The buffered text is written even when the report fails, so any output produced before the
    // error still reaches the terminal, escaped.
    out << platform::terminal_text(text.str());
    return status_of(std::move(done));
}

error::Result<int> run_configured(const Cli& cli, const OutputArgs& output_args,
                                  const std::vector<std::string>& arguments, std::ostream& out) {
    // A resolution error stops every configured command before a build context is built or any
    // command body runs.
    VORPA_TRY_ASSIGN(configuration, resolve_configuration(cli.options));
    // The project path is copied out before configuration is moved into the context, so it is
    // never read from a moved-from object.
    std::filesystem::path project_path = configuration.file.project;
    driver::BuildContext build = project_directories(configuration.base_dir);
    const CommandContext context{std::move(configuration), std::move(project_path),
                                 std::move(build)};

    return std::visit(
        Overloaded{
            [&](const command::Generate& generate) -> error::Result<int> {
                // Output options become an output list only for generate, and their paths are read
                // against the configuration's base_dir.
                VORPA_TRY_ASSIGN(outputs, build_output_list(output_args, context.configuration.file,
                                                            context.configuration.base_dir));
                // verify wins over link when both are given; with neither, the mode is Write.
                const GenerateContext generate_context{context,
                                                       outputs,
                                                       generate.args.verify ? GenerateMode::Verify
                                                       : generate.args.link ? GenerateMode::Link
                                                                            : GenerateMode::Write,
                                                       generate.args.runtime_dir,
                                                       generate.args.wasi_sdk,
                                                       arguments};
                // Lines are collected on the pipeline thread and printed here after it finishes;
                // on failure nothing is printed.
                auto lines = platform::run_on_pipeline_thread(
                    [&] { return run_generate(generate_context); });
                if (!lines) return std::unexpected(std::move(lines.error()));
                for (const std::string& line : *lines)
                    out << line << "\n";
                return 0;
            },
            [&](const command::Check&) -> error::Result<int> {
                const config::LeanOptions& lean = context.configuration.file.lean;
                const config::BuildSettings settings =
                    config::make_build_settings(context.configuration.file);
                // The summary is written where the analysis is dropped: on the pipeline thread,
                // as deep as the program's bodies nest.
                auto summary =
                    platform::run_on_pipeline_thread([&]() -> error::Result<std::string> {
                        VORPA_TRY_ASSIGN(
                            report, run_check(lean, settings, context.project_path, context.build));
                        std::ostringstream text;
                        print_check_summary(report, text);
                        // The file-count line always follows the summary, inside the same string,
                        // so both are escaped together.
                        text << fmt::format("generation succeeded: {} files\n", report.file_count);
                        return text.str();
                    });
                if (!summary) return std::unexpected(std::move(summary.error()));
                // The summary goes through the same terminal escaping as the Lean-name reports.
                out << platform::terminal_text(*summary);
                return 0;
            },
            [&](const command::Inspect& inspect) {
                return for_terminal(out, [&](std::ostream& text) {
                    return run_inspect(context, inspect.declaration, text);
                });
            },
            [&](const command::Ir& ir) {
                return for_terminal(
                    out, [&](std::ostream& text) { return run_ir(context, ir.declaration, text); });
            },
            [&](const command::Rust& rust) {
                return for_terminal(out, [&](std::ostream& text) {
                    return run_rust(context, rust.declaration, text);
                });
            },
            [&](const command::Externs&) {
                return for_terminal(out,
                                    [&](std::ostream& text) { return run_externs(context, text); });
            },
            [&](const command::Mappings&) {
                return for_terminal(
                    out, [&](std::ostream& text) { return run_mappings(context, text); });
            },
            [&](const command::Prepare&) { return status_of(run_prepare(context, out)); },
            [&](const command::Setup&) { return status_of(run_setup(context, out)); },
            [&](const command::BuildScript& build_script) {
                return status_of(run_build_script(context, build_script.args, out));
            },
            [&](const auto&) -> error::Result<int> {
                return std::unexpected(not_available(cli.command));
            },
        },
        cli.command);
}

}  // namespace

error::Result<int> run_command(const Cli& cli, OutputArgs output_args,
                               const std::vector<std::string>& arguments, std::ostream& out,
                               std::ostream& err) {
    // Output options given with any other command are refused here, even though the pre-pass
    // accepted them.
    if (!std::holds_alternative<command::Generate>(cli.command) && !output_args.empty()) {
        return std::unexpected(error::DriverError::InvalidConfiguration{
            "--<language>_out and --<language>_opt are options of `vorpa generate`"});
    }
    // `assurance` decides itself whether it needs a configuration; `runtime` and `self`
    // never read one.
    if (const auto* runtime = std::get_if<command::Runtime>(&cli.command)) {
        // Runtime commands get the tool's HTTPS client and run without resolving a project.
        return status_of(
            run_runtime_command(runtime->command, distribution::tool_https_client(), out));
    }
    if (const auto* assurance = std::get_if<command::Assurance>(&cli.command))
        return run_assurance(cli.options, assurance->args, out, err);
    if (std::holds_alternative<command::Itself>(cli.command)) {
        return status_of(run_self_update(out));
    }
    // Every remaining command needs a resolved configuration and the project's build directories.
    return run_configured(cli, output_args, arguments, out);
}

}  // namespace vorpa::cli
