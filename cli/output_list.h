#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/output_args.h"
#include "config/project_file.h"
#include "error/error.h"

namespace vorpa::cli {

// One output of `vorpa generate`, in the order it is built.
struct OutputRequest {
    std::string language;  // a built-in generator's name or a plug-in's
    // Made absolute against the current or the base directory, but neither normalised nor
    // canonical.
    std::filesystem::path dir;
    // As the command line or the configuration wrote it, for reports.
    std::filesystem::path given;
    std::map<std::string, std::string> options;
    std::map<std::string, config::ExternType> extern_types;  // by Lean type name

    bool operator==(const OutputRequest&) const = default;
};

struct OutputList {
    std::vector<OutputRequest> outputs;
    std::optional<std::filesystem::path> rust_out;
    std::optional<std::filesystem::path> rust_given;  // `rust_out` as written

    bool operator==(const OutputList&) const = default;
};

// The outputs of `vorpa generate`: those of the command line (relative to the current
// directory) when it names any, else the configured ones (relative to `base_dir`) in the
// configuration's language order, each with its configured options under the command line's.
// Refuses options for `rust` or for a language without an output, a language given twice,
// an empty list, and two output directories of which one holds the other.
error::Result<OutputList> build_output_list(const OutputArgs& output_args,
                                            const config::ProjectFile& file,
                                            const std::filesystem::path& base_dir);

}  // namespace vorpa::cli
