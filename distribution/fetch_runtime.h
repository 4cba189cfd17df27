#pragma once

#include <filesystem>
#include <string_view>

#include "distribution/https_client.h"
#include "error/error.h"

namespace vorpa::distribution {

// The file inside an installed directory that records the digest of its archive.
inline constexpr std::string_view kVerifiedMarker = ".vorpa-verified";

// Downloads the archive at `url`, checks its SHA-256 against `sha256` (lowercase hex) before
// anything is written, unpacks it into ".download-{pid}" beside `destination`, marks its
// single top directory as verified and moves that into place, replacing what was there.
error::Result<void> fetch_runtime(const HttpsClient& client, std::string_view url,
                                  std::string_view sha256,
                                  const std::filesystem::path& destination);

// The only entry of a directory, which must be a directory itself (not a link to one).
error::Result<std::filesystem::path> single_top_directory(const std::filesystem::path& directory);

}  // namespace vorpa::distribution
