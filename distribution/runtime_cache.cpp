/*
 * Resolves a build target's runtime to a directory in a per-release cache under the driver's cache
 * root. Every public function first turns the target into its manifest artifact and cache
 * directory through cache_entry. It then either accepts a directory whose marker matches, reports
 * an error, or hands the artifact's URL and digest to fetch_runtime. The marker check is the only
 * test of validity, so the files themselves are never rehashed.
 */
#include "distribution/runtime_cache.h"

#include <fmt/format.h>

#include "distribution/fetch_runtime.h"
#include "driver/paths.h"
#include "error/try.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "vorpa/build_constants.h"

namespace vorpa::distribution {
namespace {

// The artifact pointer points into the caller's ArtifactMap, so an entry must not outlive that
// map.
struct CacheEntry {
    const Artifact* artifact;
    std::filesystem::path directory;
};

// The lookup comes first, so a missing target is reported before anything touches the disk.
error::Result<CacheEntry> cache_entry(const ArtifactMap& artifacts, std::string_view target) {
    VORPA_TRY_ASSIGN(artifact, runtime_artifact(artifacts, target));
    VORPA_TRY_ASSIGN(cache, runtime_cache_dir());
    // A target named T maps to <cache root>/runtime/<kVersion>/T.
    return CacheEntry{artifact, cache / std::string(target)};
}

// An unreadable marker is no error: the directory just does not count as cached.
bool is_cached(const CacheEntry& entry) {
    // The read is capped at kMaxSmallFileSize, so an oversized marker fails to read and simply
    // counts as not cached.
    const auto marker =
        platform::read_file(entry.directory / kVerifiedMarker, platform::kMaxSmallFileSize);
    // Surrounding whitespace such as a trailing newline is ignored, but the rest must match
    // exactly; a digest in uppercase would not count.
    return marker && platform::is_utf8(*marker) &&
           platform::trim_white_space(*marker) == entry.artifact->sha256;
}

error::Result<std::filesystem::path> install(const HttpsClient& client, const CacheEntry& entry) {
    // A download or install error is passed up unchanged; on success the result is the directory
    // itself.
    VORPA_TRY(fetch_runtime(client, entry.artifact->url, entry.artifact->sha256, entry.directory));
    return entry.directory;
}

}  // namespace

error::Result<std::filesystem::path> runtime_cache_dir() {
    VORPA_TRY_ASSIGN(root, driver::cache_root());
    return root / "runtime" / std::string(kVersion);
}

error::Result<std::filesystem::path> ensure_cached_runtime(const HttpsClient& client,
                                                           const ArtifactMap& artifacts,
                                                           std::string_view target) {
    VORPA_TRY_ASSIGN(entry, cache_entry(artifacts, target));
    // A cache hit returns without using the client at all.
    if (is_cached(entry)) return entry.directory;
    return install(client, entry);
}

error::Result<std::filesystem::path> cached_runtime_path(const ArtifactMap& artifacts,
                                                         std::string_view target) {
    VORPA_TRY_ASSIGN(entry, cache_entry(artifacts, target));
    if (is_cached(entry)) return entry.directory;
    return std::unexpected(error::DriverError::RuntimeUnavailable{
        fmt::format("the runtime for {} is not in the cache; run `vorpa runtime fetch --target {}`",
                    target, target)});
}

error::Result<std::filesystem::path> refetch_runtime(const HttpsClient& client,
                                                     const ArtifactMap& artifacts,
                                                     std::string_view target) {
    VORPA_TRY_ASSIGN(entry, cache_entry(artifacts, target));
    // Skips is_cached, so even a directory whose marker still matches is fetched and installed
    // again.
    return install(client, entry);
}

}  // namespace vorpa::distribution
