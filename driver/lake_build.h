#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/toolchain.h"
#include "error/error.h"

namespace vorpa::driver {

// Variables that would point Lake at another toolchain or workspace; they never reach the
// `lake build` of an analysis.
inline constexpr std::string_view kLakeBuildRemovedVariables[] = {
    "LEAN_PATH", "LEAN_SRC_PATH", "LEAN_SYSROOT", "LAKE", "LAKE_HOME", "ELAN_TOOLCHAIN",
};

// Runs `lake build [--no-cache] +Module...` in the project root with standard input empty
// and refuses a build that changed the project's configuration files, whatever Lake's exit
// status; a failed build is an Elaboration error carrying Lake's output.
error::Result<void> lake_build_project(const std::filesystem::path& lake,
                                       const std::filesystem::path& project_root,
                                       std::span<const std::string> modules, bool no_cache);

// The analysis build: reads the manifest, locks the project and every package directory
// (canonical, in ascending path order, each once), then builds the root modules together
// with the assurance modules, or, without root modules, Lake's default targets and then the
// assurance modules alone. The locks are released before it returns, whatever the result.
error::Result<void> read_lake_manifest(const Toolchain& toolchain,
                                       const std::filesystem::path& project_root,
                                       const std::optional<std::vector<std::string>>& root_modules,
                                       std::span<const std::string> assurance_modules,
                                       bool no_cache);

}  // namespace vorpa::driver
