/*
 * Runs each Rust build step on the pipeline thread. Every step resolves the project inside the
 * submitted lambda, so resolution and the work after it share that thread. The lambdas capture by
 * reference. This holds because each call returns the lambda's Result, so the lambda has already
 * run by the time its captures go out of scope.
 */
#include "builds/pipeline.h"

#include <optional>

#include "builds/rust_build.h"
#include "driver/project.h"
#include "error/try.h"
#include "platform/pipeline_thread.h"

namespace vorpa::builds {

error::Result<driver::Analysis> analyze_on_pipeline_thread(
    const Builder& settings, const std::filesystem::path& project_path,
    const driver::BuildContext& context) {
    return platform::run_on_pipeline_thread([&]() -> error::Result<driver::Analysis> {
        VORPA_TRY_ASSIGN(project, driver::resolve_project(settings.lean, project_path, context));
        return driver::analyze_project(settings.lean, project, context);
    });
}

error::Result<RustOutputs> compile_rust_on_pipeline_thread(
    const Builder& settings, const std::filesystem::path& project_path,
    const driver::BuildContext& context, const driver::Analysis& analysis) {
    return platform::run_on_pipeline_thread([&]() -> error::Result<RustOutputs> {
        VORPA_TRY_ASSIGN(project, driver::resolve_project(settings.lean, project_path, context));
        return compile_rust_outputs(settings, project, context, analysis);
    });
}

error::Result<RustBuild> build_rust_on_pipeline_thread(const Builder& settings,
                                                       const std::filesystem::path& project_path,
                                                       const driver::BuildContext& context) {
    return platform::run_on_pipeline_thread([&]() -> error::Result<RustBuild> {
        // A failed analysis is not kept: a second call of the provider tries again.
        std::optional<driver::Analysis> cell;
        // After a success the provider returns a pointer into `cell` without analysing again. The
        // pointer stays valid only while this lambda runs, so build_rust_outputs must not keep it
        // past its own return.
        const AnalysisProvider provider =
            [&](const driver::LeanProject& project) -> error::Result<const driver::Analysis*> {
            if (!cell) {
                VORPA_TRY_ASSIGN(analysis,
                                 driver::analyze_project(settings.lean, project, context));
                cell = std::move(analysis);
            }
            return &*cell;
        };
        return build_rust_outputs(settings, project_path, context, provider);
    });
}

}  // namespace vorpa::builds
