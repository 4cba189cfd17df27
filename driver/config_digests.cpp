/*
 * Digests the project's configuration files one by one in the fixed list's order, so two calls on
 * an unchanged root give equal vectors.
 */
#include "driver/config_digests.h"

#include "driver/paths.h"
#include "platform/digest.h"
#include "platform/fs.h"

namespace vorpa::driver {

error::Result<std::vector<ConfigDigest>> project_config_digests(
    const std::filesystem::path& project_root) {
    std::vector<ConfigDigest> digests;
    for (const std::string_view name : kProjectConfigFiles) {
        std::filesystem::path file = project_root / name;
        std::error_code ignored;
        // A failed status check counts as absent rather than as an error; only a failed read stops
        // the walk.
        if (!std::filesystem::is_regular_file(file, ignored)) continue;
        const auto bytes = platform::read_file(file, platform::kMaxSmallFileSize);
        if (!bytes) {
            return std::unexpected(
                error::DriverError::io("cannot read " + display(file), bytes.error()));
        }
        digests.push_back({std::move(file), platform::blake3_hex(*bytes)});
    }
    return digests;
}

}  // namespace vorpa::driver
