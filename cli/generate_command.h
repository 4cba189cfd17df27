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
    // The command line as given, which the advice after drift repeats.
    std::vector<std::string> arguments;
};

// Builds every output in order and returns the report lines; the first error ends the
// command, and drift found by `--verify` or `--link` ends it with one OutputDrift error.
// Runs the analysis: call it on the pipeline thread.
error::Result<std::vector<std::string>> run_generate(const GenerateContext& context);

// The report lines, or the OutputDrift error of every drift message with the advice line,
// which names the command that writes what was verified: `arguments` without `--verify` and
// `--link`.
error::Result<std::vector<std::string>> finish_generate(std::vector<std::string> lines,
                                                        const std::vector<std::string>& drifts,
                                                        const std::vector<std::string>& arguments);

// The words as a POSIX shell reads them back: each word that holds anything but letters,
// digits and `_@%+=:,./-` in single quotes.
std::string shell_words(const std::vector<std::string>& words);

}  // namespace vorpa::cli
