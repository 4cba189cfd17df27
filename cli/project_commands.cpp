/*
 * Implements the project commands of the command line. The report commands derive build settings
 * from the configuration and analyse the project on the pipeline thread through `print_report` or
 * `print_rust_report`. They write the returned text to `out` only when the whole job succeeds. The
 * Rust-facing commands also resolve the project and compile the Rust output in memory. `vorpa
 * externs` and `vorpa mappings` print one generated file as it is. `vorpa prepare` and `vorpa
 * setup` resolve the project and prepare the worker, and setup first ensures the toolchain and
 * Lake's locked dependencies.
 */
#include "cli/project_commands.h"

#include <ostream>
#include <sstream>

#include <fmt/format.h>

#include "builds/pipeline.h"
#include "builds/rust_build.h"
#include "cli/inspect_report.h"
#include "cli/ir_report.h"
#include "cli/rust_report.h"
#include "config/build_settings.h"
#include "driver/analysis.h"
#include "driver/paths.h"
#include "driver/project.h"
#include "driver/toolchain.h"
#include "driver/worker_environment.h"
#include "error/try.h"
#include "platform/pipeline_thread.h"
#include "platform/process.h"

namespace vorpa::cli {
namespace {

// `lake env` fetches what the manifest locks and is missing. Lake's report of that goes to
// the user's terminal; its answer to `lean --version` is not this command's output.
error::Result<void> materialize_lake_dependencies(const driver::Toolchain& toolchain,
                                                  const std::filesystem::path& root,
                                                  bool hermetic) {
    platform::Command command(toolchain.lake);
    // The command runs in the project root. Its output goes to the null stream, and its error
    // stream reaches the terminal.
    command.args({"env", "lean", "--version"})
        .current_dir(root)
        .stdout_to(platform::Stream::Null)
        .stderr_to(platform::Stream::Inherit);
    driver::worker_environment(command, hermetic);
    const auto ran = platform::run(command);
    // A lake that cannot be started and a lake that exits with failure are reported as different
    // errors.
    if (!ran) return std::unexpected(error::DriverError::io("cannot run lake", ran.error()));
    if (!ran->status.success()) {
        return std::unexpected(
            error::DriverError::CommandFailed{"lake env lean --version", ran->status.text(),
                                              "materializing the Lake dependencies failed"});
    }
    return {};
}

// Analyses the project and prints what `report` makes of the analysis. The analysis is made,
// reported on and dropped on the pipeline thread: all three walk the whole program.
template <class Report>
error::Result<void> print_report(const CommandContext& context, std::ostream& out,
                                 const Report& report) {
    const config::BuildSettings settings = config::make_build_settings(context.configuration.file);
    // The lambda captures `settings`, `context` and `report` by reference, and its result is
    // returned here to the calling thread.
    auto printed = platform::run_on_pipeline_thread([&]() -> error::Result<std::string> {
        VORPA_TRY_ASSIGN(analysis, builds::analyze_on_pipeline_thread(
                                       settings, context.project_path, context.build));
        return report(analysis);
    });
    // On failure nothing reaches `out`, and the error is passed on.
    if (!printed) return std::unexpected(std::move(printed.error()));
    out << *printed;
    return {};
}

// Analyses the project, compiles its Rust output in memory and prints what `report` makes of
// the analysis and the output's files, all on the pipeline thread.
template <class Report>
error::Result<void> print_rust_report(const CommandContext& context, std::ostream& out,
                                      const Report& report) {
    const config::BuildSettings settings = config::make_build_settings(context.configuration.file);
    auto printed = platform::run_on_pipeline_thread([&]() -> error::Result<std::string> {
        // Resolution, analysis and compilation run in that order. The first failure ends the job.
        VORPA_TRY_ASSIGN(
            project, driver::resolve_project(settings.lean, context.project_path, context.build));
        VORPA_TRY_ASSIGN(analysis, driver::analyze_project(settings.lean, project, context.build));
        VORPA_TRY_ASSIGN(outputs,
                         builds::compile_rust_outputs(settings, project, context.build, analysis));
        return report(analysis, outputs.files, project);
    });
    if (!printed) return std::unexpected(std::move(printed.error()));
    out << *printed;
    return {};
}

// A metadata file of the Rust output, exactly as generated.
error::Result<void> print_generated_file(const CommandContext& context, std::ostream& out,
                                         const std::string& path, std::string_view missing) {
    return print_rust_report(
        context, out,
        [&](const driver::Analysis&, const codegen::GeneratedFiles& files,
            const driver::LeanProject&) -> error::Result<std::string> {
            // `path` is the file's key among the Rust output's files, such as "externs.json".
            const auto found = files.find(path);
            if (found == files.end())
                return std::unexpected(
                    error::DriverError::InvalidConfiguration{std::string(missing)});
            return found->second;
        });
}

}  // namespace

error::Result<void> run_rust(const CommandContext& context, std::string_view name,
                             std::ostream& out) {
    return print_rust_report(
        context, out,
        [&](const driver::Analysis& analysis, const codegen::GeneratedFiles& files,
            const driver::LeanProject& project) -> error::Result<std::string> {
            // The report is buffered and passed back whole. `print_rust_report` discards the text
            // of a failed job, so a partial report is written to `out` here, from inside the
            // pipeline-thread job.
            std::ostringstream text;
            auto reported = rust_report(analysis, files, name, project.name, text);
            // What was printed before a failure stays printed.
            if (!reported) {
                out << text.str();
                return std::unexpected(std::move(reported.error()));
            }
            return text.str();
        });
}

error::Result<void> run_externs(const CommandContext& context, std::ostream& out) {
    // The second argument is the error text used when the output holds no such file.
    return print_generated_file(context, out, "externs.json", "no extern report");
}

error::Result<void> run_mappings(const CommandContext& context, std::ostream& out) {
    return print_generated_file(context, out, "names.json", "no name mappings");
}

error::Result<void> run_ir(const CommandContext& context, std::string_view name,
                           std::ostream& out) {
    return print_report(context, out, [&](const driver::Analysis& analysis) {
        // Only the program part of the analysis is reported.
        return ir_report(analysis.success.bir, name);
    });
}

error::Result<void> run_inspect(const CommandContext& context, std::string_view name,
                                std::ostream& out) {
    // Resolved on the calling thread, before the analysis, for the project name and path the
    // report needs.
    VORPA_TRY_ASSIGN(project, driver::resolve_project(context.configuration.file.lean,
                                                      context.project_path, context.build));
    return print_report(context, out, [&](const driver::Analysis& analysis) {
        return inspect_report(analysis, name, project.name, project.project_path);
    });
}

error::Result<void> run_prepare(const CommandContext& context, std::ostream& out) {
    VORPA_TRY_ASSIGN(project, driver::resolve_project(context.configuration.file.lean,
                                                      context.project_path, context.build));
    VORPA_TRY_ASSIGN(worker, driver::prepare_worker(project, context.build));
    // Example output: "Lean <version> (<githash>)" followed by "worker <identity> at <path>".
    out << fmt::format("Lean {} ({})\n", project.toolchain.lean_version,
                       project.toolchain.lean_githash)
        << fmt::format("worker {} at {}\n", worker.identity, driver::display(worker.executable));
    return {};
}

error::Result<void> run_setup(const CommandContext& context, std::ostream& out) {
    config::LeanOptions lean = context.configuration.file.lean;
    // Forced on, so a missing pinned toolchain is installed whatever the configuration says.
    lean.install_toolchain = true;
    // A relative project path is taken against the configuration's base directory to find the pin
    // and run Lake. `resolve_project` later receives the path as given.
    const std::filesystem::path root = context.project_path.is_absolute()
                                           ? context.project_path
                                           : context.configuration.base_dir / context.project_path;

    // The order matters: pin, then toolchain, then Lake's dependencies (which need that
    // toolchain's lake), then project and worker. A failure at any step skips the later ones.
    VORPA_TRY_ASSIGN(pin, driver::read_toolchain_pin(root));
    VORPA_TRY_ASSIGN(toolchain, driver::resolve_supported_toolchain(pin, lean.toolchain_dir,
                                                                    lean.install_toolchain));
    VORPA_TRY(materialize_lake_dependencies(toolchain, root, lean.hermetic));
    VORPA_TRY_ASSIGN(project, driver::resolve_project(lean, context.project_path, context.build));
    VORPA_TRY_ASSIGN(worker, driver::prepare_worker(project, context.build));
    out << fmt::format("toolchain {} ready; worker {}\n", toolchain.name, worker.identity);
    return {};
}

}  // namespace vorpa::cli
