#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"

namespace vorpa::driver {

// The project's configuration files, in the order in which digests list them. A build must
// leave them as they were, and the build key covers them.
inline constexpr std::string_view kProjectConfigFiles[] = {
    "lean-toolchain",
    "lakefile.lean",
    "lakefile.toml",
    "lake-manifest.json",
};

struct ConfigDigest {
    std::filesystem::path path;  // the project root joined with the file's name
    std::string digest;          // BLAKE3 of the file's bytes, 64 lowercase hex digits

    bool operator==(const ConfigDigest&) const = default;
};

// The digest of every configuration file that is a regular file in the root (links
// followed), in the fixed order; a missing file, or a directory of that name, is left out.
error::Result<std::vector<ConfigDigest>> project_config_digests(
    const std::filesystem::path& project_root);

}  // namespace vorpa::driver
