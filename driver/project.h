#pragma once

#include <filesystem>
#include <string>

#include "config/lean_options.h"
#include "driver/build_context.h"
#include "driver/toolchain.h"
#include "error/error.h"

namespace vorpa::driver {

// Where the worker builds of a project are cached.
struct WorkerCache {
    // Set: inside the program's work directory, so that no shared cache is consulted.
    bool hermetic = false;
    std::filesystem::path directory;

    bool operator==(const WorkerCache&) const = default;
};

// A resolved Lean project: what every later step of a command reads, never changes.
struct LeanProject {
    WorkerCache worker_cache;
    std::filesystem::path root;        // canonical
    std::string name;                  // the program name
    std::filesystem::path output_dir;  // the context's output root joined with the name
    std::filesystem::path work_dir;    // the context's work root joined with the name
    Toolchain toolchain;
    std::string worker_identity;  // 64 lowercase hex digits
    std::string project_path;     // "/"-separated, from the canonical base directory

    bool operator==(const LeanProject&) const = default;
};

// Checks the Lake project in a canonical root: a lakefile, a readable manifest, and every
// package of the manifest materialised as a directory (builds never fetch). Returns the
// manifest's package name.
error::Result<std::string> find_lake_project(const std::filesystem::path& root);

// Resolves the project at `project_path` (absolute, or relative to the context's base
// directory) with the `[lean]` settings. Creates nothing on disk.
error::Result<LeanProject> resolve_project(const config::LeanOptions& settings,
                                           const std::filesystem::path& project_path,
                                           const BuildContext& context);

// Records, for this process, that the project generates into its output directory; a
// second project root for the same directory is refused.
error::Result<void> register_program_name(const LeanProject& project);

}  // namespace vorpa::driver
