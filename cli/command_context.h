#pragma once

#include <filesystem>

#include "cli/configuration_resolution.h"
#include "driver/build_context.h"

namespace vorpa::cli {

// What every command that works on a project starts from, owned by the dispatch for the
// length of the command.
struct CommandContext {
    ResolvedConfiguration configuration;
    // The configuration's `project` as written: absolute, or relative to the base directory.
    std::filesystem::path project_path;
    driver::BuildContext build;
};

}  // namespace vorpa::cli
