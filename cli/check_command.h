#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>

#include "config/build_settings.h"
#include "driver/analysis.h"
#include "driver/build_context.h"
#include "error/error.h"

// `vorpa check`: the project translated to Rust and to C, wholly in memory, and a summary of
// what the worker reported.
namespace vorpa::cli {

struct CheckReport {
    driver::Analysis analysis;
    std::uint64_t file_count = 0;  // of the Rust output and the C program together
};

// Resolves and analyses the project, compiles its Rust output (with the policies) and its C
// program, and drops both but their file count. Writes nothing but what the analysis builds.
// Recurses as deeply as the program's bodies nest: run it on the pipeline thread.
error::Result<CheckReport> run_check(const config::LeanOptions& lean,
                                     const config::BuildSettings& settings,
                                     const std::filesystem::path& project_path,
                                     const driver::BuildContext& context);

// The Lean version, the program's counts, the assurance counts with one line per claim that
// rests on non-standard axioms, and one line per diagnostic.
void print_check_summary(const CheckReport& report, std::ostream& out);

}  // namespace vorpa::cli
