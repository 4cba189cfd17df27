/*
 * Runs the analysis of one project: it ensures the worker for the project's toolchain, has Lake
 * build the project, then sends the worker a single request and turns a succeeded outcome into an
 * Analysis. Errors from the worker cache, the Lake step and the worker run pass through unchanged
 * by the try macros. Only a failed outcome is rebuilt, as WorkerFailed. codegen_failure later
 * wraps generator errors with the versions of an Analysis already made.
 */
#include "driver/analysis.h"

#include <optional>
#include <string>
#include <utility>

#include "driver/lake_build.h"
#include "driver/worker_request.h"
#include "driver/worker_run.h"
#include "error/try.h"

namespace vorpa::driver {

error::Result<Worker> prepare_worker(const LeanProject& project, const BuildContext& context) {
    return ensure_worker(project.toolchain, project, context.host);
}

error::Result<Analysis> analyze_project(const config::LeanOptions& settings,
                                        const LeanProject& project, const BuildContext& context) {
    VORPA_TRY_ASSIGN(worker, prepare_worker(project, context));

    // An empty setting becomes no list at all rather than an empty one, so read_lake_manifest gets
    // nullopt whenever no root modules are configured.
    std::optional<std::vector<std::string>> root_modules;
    if (!settings.root_modules.empty()) root_modules = settings.root_modules;
    // Only the failure of this step is used; whatever it yields on success is dropped here.
    VORPA_TRY(read_lake_manifest(project.toolchain, project.root, root_modules,
                                 settings.assurance_modules, /*no_cache=*/true));

    const Request request = build_request(settings, project, context);
    const WorkerOptions options{
        .memory_limit = settings.worker_memory_limit,
        .cpu_limit = settings.worker_cpu_limit,
        .timeout = settings.worker_timeout,
        .project_root = project.root,
        .scratch_root = project.work_dir,
        .hermetic = settings.hermetic,
    };
    VORPA_TRY_ASSIGN(response, run_worker(worker, project.toolchain, request, options));

    // Any outcome kind other than Succeeded is a failure. Its Lean version gets a "v" prefix, so
    // "4.9.0" is reported as "v4.9.0", and the response's diagnostics move into the error.
    auto* succeeded = std::get_if<Outcome::Succeeded>(&response.outcome.kind);
    if (succeeded == nullptr) {
        return std::unexpected(error::DriverError::WorkerFailed{
            "v" + response.toolchain.lean_version, std::move(response.diagnostics)});
    }
    return Analysis{
        std::move(*succeeded->success),
        std::move(response.toolchain),
        std::move(response.diagnostics),
    };
}

error::DriverError codegen_failure(const Analysis& analysis,
                                   std::vector<error::CodegenError> errors) {
    // The same "v" prefix as WorkerFailed, so both errors show the Lean version in one form.
    return error::DriverError::Codegen{analysis.success.bir.bir_version,
                                       "v" + analysis.toolchain.lean_version, std::move(errors)};
}

}  // namespace vorpa::driver
