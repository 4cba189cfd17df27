#include "cli/project_commands.h"

#include <ostream>

#include <fmt/format.h>

#include "cli/inspect_report.h"
#include "cli/ir_report.h"
#include "config/build_settings.h"
#include "driver/analysis.h"
#include "driver/paths.h"
#include "driver/pipeline.h"
#include "driver/project.h"
#include "driver/toolchain.h"
#include "driver/worker_environment.h"
#include "platform/pipeline_thread.h"
#include "platform/process.h"

namespace vorpa::cli {
namespace {

// `lake env` fetches what the manifest locks and is missing. Lake's report of that goes to
// the user's terminal; its answer to `lean --version` is not this command's output.
driver::Result<void> materialize_lake_dependencies(const driver::Toolchain& toolchain,
                                                   const std::filesystem::path& root,
                                                   bool hermetic) {
    platform::Command command(toolchain.lake);
    command.args({"env", "lean", "--version"})
        .current_dir(root)
        .stdout_to(platform::Stream::Null)
        .stderr_to(platform::Stream::Inherit);
    driver::worker_environment(command, hermetic);
    const auto ran = platform::run(command);
    if (!ran) return std::unexpected(driver::DriverError::io("cannot run lake", ran.error()));
    if (!ran->status.success()) {
        return std::unexpected(
            driver::DriverError::CommandFailed{"lake env lean --version", ran->status.text(),
                                               "materializing the Lake dependencies failed"});
    }
    return {};
}

// Analyses the project and prints what `report` makes of the analysis. The analysis is made,
// reported on and dropped on the pipeline thread: all three walk the whole program.
template <class Report>
driver::Result<void> print_report(const CommandContext& context, std::ostream& out,
                                  const Report& report) {
    const BuildSettings settings = make_build_settings(context.configuration.file);
    auto printed = platform::run_on_pipeline_thread([&]() -> driver::Result<std::string> {
        auto analysis =
            driver::analyze_on_pipeline_thread(settings, context.project_path, context.build);
        if (!analysis) return std::unexpected(std::move(analysis.error()));
        return report(*analysis);
    });
    if (!printed) return std::unexpected(std::move(printed.error()));
    out << *printed;
    return {};
}

}  // namespace

driver::Result<void> run_ir(const CommandContext& context, std::string_view name,
                            std::ostream& out) {
    return print_report(context, out, [&](const driver::Analysis& analysis) {
        return ir_report(analysis.success.bir, name);
    });
}

driver::Result<void> run_inspect(const CommandContext& context, std::string_view name,
                                 std::ostream& out) {
    auto project = driver::resolve_project(context.configuration.file.lean, context.project_path,
                                           context.build);
    if (!project) return std::unexpected(std::move(project.error()));
    return print_report(context, out, [&](const driver::Analysis& analysis) {
        return inspect_report(analysis, name, project->name, project->project_path);
    });
}

driver::Result<void> run_prepare(const CommandContext& context, std::ostream& out) {
    auto project = driver::resolve_project(context.configuration.file.lean, context.project_path,
                                           context.build);
    if (!project) return std::unexpected(std::move(project.error()));
    auto worker = driver::prepare_worker(*project, context.build);
    if (!worker) return std::unexpected(std::move(worker.error()));
    out << fmt::format("Lean {} ({})\n", project->toolchain.lean_version,
                       project->toolchain.lean_githash)
        << fmt::format("worker {} at {}\n", worker->identity, driver::display(worker->executable));
    return {};
}

driver::Result<void> run_setup(const CommandContext& context, std::ostream& out) {
    LeanOptions lean = context.configuration.file.lean;
    lean.install_toolchain = true;
    const std::filesystem::path root = context.project_path.is_absolute()
                                           ? context.project_path
                                           : context.configuration.base_dir / context.project_path;

    auto pin = driver::read_toolchain_pin(root);
    if (!pin) return std::unexpected(std::move(pin.error()));
    auto toolchain =
        driver::resolve_supported_toolchain(*pin, lean.toolchain_dir, lean.install_toolchain);
    if (!toolchain) return std::unexpected(std::move(toolchain.error()));
    if (auto materialized = materialize_lake_dependencies(*toolchain, root, lean.hermetic);
        !materialized) {
        return std::unexpected(std::move(materialized.error()));
    }
    auto project = driver::resolve_project(lean, context.project_path, context.build);
    if (!project) return std::unexpected(std::move(project.error()));
    auto worker = driver::prepare_worker(*project, context.build);
    if (!worker) return std::unexpected(std::move(worker.error()));
    out << fmt::format("toolchain {} ready; worker {}\n", toolchain->name, worker->identity);
    return {};
}

}  // namespace vorpa::cli
