#pragma once

#include <filesystem>
#include <functional>

#include "builds/rust_build_records.h"
#include "driver/analysis.h"
#include "driver/build_context.h"
#include "driver/project.h"
#include "error/error.h"

// The cached Rust build: turns a Lean project into a published Rust output, and does nothing
// when the output is current (its build key and its files match build-info.json); and the
// compilation of an analysis into the output's files in memory, which the build and the
// `rust`, `externs` and `mappings` commands share.
namespace vorpa::builds {

// Gives the project's analysis, which stays the provider's; called at most once per build.
using AnalysisProvider =
    std::function<error::Result<const driver::Analysis*>(const driver::LeanProject& project)>;

// Both run on the pipeline thread.
error::Result<RustBuild> build_rust_outputs(const Builder& builder,
                                            const std::filesystem::path& project_directory,
                                            const driver::BuildContext& context,
                                            const AnalysisProvider& provider);

error::Result<RustOutputs> compile_rust_outputs(const Builder& builder,
                                                const driver::LeanProject& project,
                                                const driver::BuildContext& context,
                                                const driver::Analysis& analysis);

}  // namespace vorpa::builds
