#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "error/error.h"

namespace vorpa::cli {

struct OutputArg {
    std::string language;
    std::filesystem::path directory;

    bool operator==(const OutputArg&) const = default;
};

struct OutputOption {
    std::string language;
    std::string key;
    std::string value;

    bool operator==(const OutputOption&) const = default;
};

// The per-language output options, in command-line order, every occurrence kept.
struct OutputArgs {
    std::vector<OutputArg> outputs;
    std::vector<OutputOption> options;

    bool empty() const { return outputs.empty() && options.empty(); }
    bool operator==(const OutputArgs&) const = default;
};

struct SplitArguments {
    OutputArgs output_args;
    std::vector<std::string> remaining;  // for the parser, the program path first
};

// Takes every `--<language>_out` and `--<language>_opt` out of the arguments before the
// parser sees them: their language names are open-ended, so no fixed grammar holds them.
error::Result<SplitArguments> take_output_options(std::vector<std::string> args);

}  // namespace vorpa::cli
