#pragma once

#include <string_view>
#include <vector>

#include "driver/lake_env.h"
#include "driver/worker_cache.h"
#include "error/error.h"
#include "platform/process.h"

namespace vorpa::driver {

// What a hermetic run keeps of the tool's environment, in this order, where it is set.
inline constexpr std::string_view kHermeticKeptVariables[] = {
    "PATH",   "HOME", "USERPROFILE", "SystemRoot", "SYSTEMROOT",   "TEMP",    "TMP",
    "TMPDIR", "LANG", "LC_ALL",      "ELAN_HOME",  "LOCALAPPDATA", "APPDATA",
};

// Prepares the environment of `lake env` or the worker. Hermetic: only the kept variables
// that the tool has, with their values as they are. Otherwise: the tool's environment less
// the variables that would point them at another toolchain, workspace or commit than
// Lake's own answer (those the worker's build loses too).
void worker_environment(platform::Command& command, bool hermetic);

// The pairs of `lake env` output in the order of its lines, or the Environment error of the
// first line without "=".
error::Result<std::vector<LakeEnvPair>> collect_lake_env(std::string_view output);

}  // namespace vorpa::driver
