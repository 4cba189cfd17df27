#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "driver/project.h"
#include "driver/toolchain.h"
#include "error/error.h"
#include "platform/process.h"

namespace vorpa::driver {

// The shared directory of built workers: the cache root joined with "workers". Creates
// nothing; fails as the cache root does.
error::Result<std::filesystem::path> workers_dir();

// An installed Lean worker, ready to run.
struct Worker {
    std::filesystem::path executable;  // inside the installed worker directory
    std::string identity;              // 64 lowercase hex digits

    bool operator==(const Worker&) const = default;
};

// Variables that would point the worker's `lake build` at another toolchain, workspace or
// package source.
inline constexpr std::string_view kWorkerBuildRemovedVariables[] = {
    "LEAN_PATH", "LEAN_SRC_PATH", "LEAN_SYSROOT",     "LEAN_GITHASH",   "LEAN_CC",
    "LAKE",      "LAKE_HOME",     "LAKE_PKG_URL_MAP", "ELAN_TOOLCHAIN",
};

// Removes those variables from a command's environment (the tool's own stays as it is).
void remove_lean_environment(platform::Command& command);

// The worker built by `toolchain` for `host_triple`, from the cache of the project's workers
// directory (created when missing). Under the identity's lock file "{identity}.lock" beside
// the worker directory it reuses the installed worker while its metadata.json equals what is
// expected of it now, the digest of its executable included; otherwise it writes the
// embedded sources into the build directory "{identity}.tmp-{pid}", runs `lake build` there
// and renames the directory into place. Processes and threads that need the same worker at
// once build it once.
error::Result<Worker> ensure_worker(const Toolchain& toolchain, const LeanProject& project,
                                    std::string_view host_triple);

}  // namespace vorpa::driver
