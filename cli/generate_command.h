#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_context.h"
#include "cli/output_list.h"
#include "driver/analysis.h"
#include "error/codegen_error.h"
#include "error/error.h"

namespace vorpa::cli {

enum class GenerateMode { Write, Verify, Link };

// What `vorpa generate` works from; borrowed for the length of the command.
struct GenerateContext {
    const CommandContext& command;
    const OutputList& outputs;
    GenerateMode mode = GenerateMode::Write;
    std::optional<std::filesystem::path> runtime_dir;
    std::optional<std::filesystem::path> wasi_sdk;
};

// Builds every output in order and returns the report lines; the first error ends the
// command, and drift found by `--verify` or `--link` ends it with one OutputDrift error.
// Runs the analysis: call it on the pipeline thread.
driver::Result<std::vector<std::string>> run_generate(const GenerateContext& context);

// The report lines, or the OutputDrift error of every drift message with the advice line.
driver::Result<std::vector<std::string>> finish_generate(std::vector<std::string> lines,
                                                         const std::vector<std::string>& drifts);

}  // namespace vorpa::cli
