#pragma once

#include <filesystem>

#include "cli/command_line.h"
#include "config/project_file.h"
#include "driver/build_context.h"
#include "error/error.h"

namespace vorpa::cli {

// The configuration a command works with: every relative path in it is read against
// `base_dir`, the directory that holds the configuration file (canonical), or the current
// directory for a bare --project.
struct ResolvedConfiguration {
    std::filesystem::path base_dir;
    config::ProjectFile file;
};

// Finds the configuration (--config, else ./vorpa.toml when it is a regular file, else a
// bare --project; a file and --project together are refused), loads it, and appends the
// global --root, --export, --export-module and --assurance-module options to `[lean]`; a
// --name replaces the configured one. Writes nothing.
error::Result<ResolvedConfiguration> resolve_configuration(const Options& options);

// The host build context of a project: `<base>/.vorpa/out` and `<base>/.vorpa/work`.
// Creates no directory.
driver::BuildContext project_directories(const std::filesystem::path& base_dir);

}  // namespace vorpa::cli
