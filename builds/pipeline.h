#pragma once

#include <filesystem>

#include "builds/rust_build_records.h"
#include "driver/analysis.h"
#include "driver/build_context.h"
#include "error/error.h"

namespace vorpa::builds {

// Each entry resolves the project at `project_path` and works on a pipeline thread of its
// own; the resolved project is dropped there too. The arguments are borrowed by that thread
// while the caller waits.

// Resolves the project and analyses it.
error::Result<driver::Analysis> analyze_on_pipeline_thread(
    const Builder& settings, const std::filesystem::path& project_path,
    const driver::BuildContext& context);

// Compiles the Rust output of an analysis made before, in memory.
error::Result<RustOutputs> compile_rust_on_pipeline_thread(
    const Builder& settings, const std::filesystem::path& project_path,
    const driver::BuildContext& context, const driver::Analysis& analysis);

// The cached Rust build of a build script: analyses the project at most once, and only when
// the published output is not current.
error::Result<RustBuild> build_rust_on_pipeline_thread(const Builder& settings,
                                                       const std::filesystem::path& project_path,
                                                       const driver::BuildContext& context);

}  // namespace vorpa::builds
