#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "error/error.h"
#include "selfupdate/release_manifest.h"

namespace vorpa::selfupdate {

// What one update works with.
struct UpdateContext {
    ReleaseFetcher fetch;
    std::string base_url;
    std::string channel;
    std::vector<std::string> root_keys;
    std::string environment;
    std::filesystem::path executable;  // canonical
    std::string version;               // this tool's
    std::string platform;
};

// The version before and after; the same text when nothing was installed.
struct UpdateOutcome {
    std::string before;
    std::string after;
};

// Replaces the running executable with the newest trusted release of the compiled-in line.
error::Result<UpdateOutcome> self_update();

// The steps of `self_update` after the executable and the clock are known (`now` in seconds
// since the Unix epoch): the package-manager marker, the manifest, the version comparison
// and the installation through ".vorpa-update" beside the executable.
error::Result<UpdateOutcome> update_executable(const UpdateContext& context, std::uint64_t now);

// Downloads and checks the archive, unpacks it into `update_dir`, test-runs the command in it
// and puts it in place of the executable.
error::Result<void> install_release(const UpdateContext& context, const ResolvedRelease& release,
                                    const std::filesystem::path& update_dir);

// Moves the executable aside to its name with ".old" appended and the new command into its
// place; puts the old one back when that fails.
error::Result<void> replace_executable(const std::filesystem::path& executable,
                                       const std::filesystem::path& new_command);

using ReleaseVersion = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;

// "MAJOR.MINOR.PATCH" of ASCII digits (leading zeros allowed), or the message why not.
std::expected<ReleaseVersion, std::string> parse_release_version(std::string_view text);

}  // namespace vorpa::selfupdate
