/*
 * Runs project resolution and then analysis inside a single run_on_pipeline_thread call, both
 * reading the `lean` part of the settings. A resolution error is returned unchanged, and analysis
 * is then never started.
 */
#include "driver/pipeline.h"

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

}  // namespace vorpa::driver
