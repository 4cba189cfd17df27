#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/analysis.h"
#include "driver/project.h"
#include "error/error.h"

namespace vorpa::driver {

// The record `build-info.json` at the root of every published output: what the output was
// built from and the digest of every file it holds. It marks a directory as the tool's own
// and decides whether the output is still current.
struct BuildInfo {
    std::string build_key;
    std::string lean_version;
    std::string lean_githash;
    std::uint32_t bir_version = 0;
    std::uint32_t adapter_version = 0;
    std::string vorpa_version;
    std::uint32_t runtime_abi = 0;
    std::string worker_identity;
    std::map<std::string, std::string> input_digests;  // project-relative path to BLAKE3
    std::string project;
    std::vector<std::string> link_directives;
    std::map<std::string, std::string> output_digests;  // output-relative path to BLAKE3
    std::vector<std::string> platform_products;
    // The output's language ("c", "rust", a plug-in's name): another language's output is never
    // replaced. Empty in records of earlier releases.
    std::string language;

    bool operator==(const BuildInfo&) const = default;
};

inline constexpr std::string_view kBuildInfoFile = "build-info.json";

// What reuse and the currency check need of a stored record.
struct StoredBuild {
    std::string build_key;
    std::vector<std::string> input_paths;
    std::vector<std::pair<std::filesystem::path, std::string>> inputs;  // path and digest
    std::vector<std::string> link_directives;
    std::vector<std::string> platform_products;
    std::map<std::string, std::string> output_digests;

    bool operator==(const StoredBuild&) const = default;
};

// The record of a finished build, before publishing fills the output digests. Every input
// is read and hashed; an unreadable one is Io "cannot read input {}".
error::Result<BuildInfo> make_build_info(const std::string& build_key, std::string_view language,
                                         const LeanProject& project, const Analysis& analysis,
                                         const std::vector<std::filesystem::path>& input_paths,
                                         std::vector<std::string> link_directives);

// The pretty-printed JSON file text of the record.
std::string build_info_text(const BuildInfo& info);

// The record in a file text, or nothing for any violation of its form.
std::optional<BuildInfo> parse_build_info(std::string_view text);

// The record stored in the output directory, its inputs resolved against the project root;
// nothing when it is absent or unreadable, or when an input key is not a file inside the
// project or a local dependency its Lake manifest names. Never fails.
std::optional<StoredBuild> read_build_info(const std::filesystem::path& output_dir,
                                           const std::filesystem::path& project_root);

// One entry of a directory as `digest_tree` finds it: a regular file with its bytes, or a
// symbolic link with its target, never followed.
struct TreeFile {
    std::string bytes;
    bool is_link = false;

    bool operator==(const TreeFile&) const = default;
};

// Every file and link under the directory by "/"-separated relative path; the root's
// `build-info.json` is left out. A missing directory is the empty map; a directory or file
// that cannot be read, a file larger than `platform::kMaxTreeFileSize`, and a device, FIFO or
// socket are Io "cannot read {}".
using FileTree = std::map<std::string, TreeFile>;
error::Result<FileTree> digest_tree(const std::filesystem::path& directory);

// Whether a file found in an output is one that a host's own tools put there (Python's byte
// code, in a "__pycache__" directory at any depth), which no comparison counts and
// regenerating may drop.
bool is_host_cache_file(std::string_view path);

// Whether every recorded input still has its recorded bytes and the directory holds exactly
// the recorded files with their recorded bytes, platform products aside. Never fails.
bool build_is_current(const std::filesystem::path& output_dir, const StoredBuild& stored);

}  // namespace vorpa::driver
