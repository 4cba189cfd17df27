#pragma once

#include <filesystem>
#include <string_view>

#include "distribution/https_client.h"
#include "distribution/runtime_manifest.h"
#include "error/error.h"

namespace vorpa::distribution {

// Downloaded runtimes of this tool release: the cache root, "runtime", then the version, so
// that no release sees another's. Creates nothing.
error::Result<std::filesystem::path> runtime_cache_dir();

// Each gives the target's directory in the runtime cache. A directory counts as cached when
// its marker, trimmed, is the artifact's digest; the other files are not hashed again.

// Downloads and installs the target's archive first unless it is cached.
error::Result<std::filesystem::path> ensure_cached_runtime(const HttpsClient& client,
                                                           const ArtifactMap& artifacts,
                                                           std::string_view target);

// Never downloads: a target that is not cached is RuntimeUnavailable.
error::Result<std::filesystem::path> cached_runtime_path(const ArtifactMap& artifacts,
                                                         std::string_view target);

// Downloads, checks and installs the target's archive whatever the cache holds.
error::Result<std::filesystem::path> refetch_runtime(const HttpsClient& client,
                                                     const ArtifactMap& artifacts,
                                                     std::string_view target);

}  // namespace vorpa::distribution
