#pragma once

#include <filesystem>

#include "driver/analysis.h"
#include "driver/build_context.h"
#include "driver/error.h"
#include "driver/rust_build_records.h"

namespace vorpa::driver {

// Resolves the project at `project_path` and analyses it, both on a pipeline thread of
// their own; the resolved project is dropped there too. The arguments are borrowed by that
// thread while the caller waits.
Result<Analysis> analyze_on_pipeline_thread(const Builder& settings,
                                            const std::filesystem::path& project_path,
                                            const BuildContext& context);

}  // namespace vorpa::driver
