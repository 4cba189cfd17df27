#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "error/error.h"

namespace vorpa::distribution {

// What one archive may unpack to: far above a runtime, a release of the tool or a C
// toolchain, so that only an archive made to exhaust the disk (a small download of
// gigabytes of zeros, or of countless empty files) meets them.
struct UnpackLimits {
    std::uint64_t bytes = std::uint64_t{4} << 30;  // the entries' contents, holes included
    std::uint64_t entries = 100'000;               // files, directories and links
};

// Unpacks a gzip-compressed tar archive below `destination`, which is created first with its
// missing ancestors. Entries are placed in archive order by `EntryPlacer`, so none lands
// outside the destination; the first failure stops the unpacking, and what was placed
// before it stays. An archive beyond the limits fails with "the archive unpacks to more than
// {} bytes" or "the archive holds more than {} entries" before the entry that passes them is
// written.
std::expected<void, error::IoCause> unpack_archive(std::string_view bytes,
                                                   const std::filesystem::path& destination,
                                                   const UnpackLimits& limits = {});

// The same for a zip archive: stored and deflated entries, placed in the order of its
// central directory.
std::expected<void, error::IoCause> unpack_zip(std::string_view bytes,
                                               const std::filesystem::path& destination,
                                               const UnpackLimits& limits = {});

}  // namespace vorpa::distribution
