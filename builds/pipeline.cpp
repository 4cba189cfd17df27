#include "builds/pipeline.h"

#include <optional>

#include "builds/rust_build.h"
#include "driver/project.h"
#include "platform/pipeline_thread.h"

namespace vorpa::driver {

Result<Analysis> analyze_on_pipeline_thread(const Builder& settings,
                                            const std::filesystem::path& project_path,
                                            const BuildContext& context) {
    return platform::run_on_pipeline_thread([&]() -> Result<Analysis> {
        const auto project = resolve_project(settings.lean, project_path, context);
        if (!project) return std::unexpected(project.error());
        return analyze_project(settings.lean, *project, context);
    });
}

Result<RustOutputs> compile_rust_on_pipeline_thread(const Builder& settings,
                                                    const std::filesystem::path& project_path,
                                                    const BuildContext& context,
                                                    const Analysis& analysis) {
    return platform::run_on_pipeline_thread([&]() -> Result<RustOutputs> {
        const auto project = resolve_project(settings.lean, project_path, context);
        if (!project) return std::unexpected(project.error());
        return compile_rust_outputs(settings, *project, context, analysis);
    });
}

Result<RustBuild> build_rust_on_pipeline_thread(const Builder& settings,
                                                const std::filesystem::path& project_path,
                                                const BuildContext& context) {
    return platform::run_on_pipeline_thread([&]() -> Result<RustBuild> {
        // A failed analysis is not kept: a second call of the provider tries again.
        std::optional<Analysis> cell;
        const AnalysisProvider provider =
            [&](const LeanProject& project) -> Result<const Analysis*> {
            if (!cell) {
                auto analysis = analyze_project(settings.lean, project, context);
                if (!analysis) return std::unexpected(std::move(analysis.error()));
                cell = *std::move(analysis);
            }
            return &*cell;
        };
        return build_rust_outputs(settings, project_path, context, provider);
    });
}

}  // namespace vorpa::driver
