#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "driver/error.h"

namespace vorpa::distribution {

// Unpacks a gzip-compressed tar archive below `destination`, which is created first with its
// missing ancestors. Entries are placed in archive order by `EntryPlacer`, so none lands
// outside the destination; the first failure stops the unpacking, and what was placed
// before it stays.
std::expected<void, driver::IoCause> unpack_archive(std::string_view bytes,
                                                    const std::filesystem::path& destination);

}  // namespace vorpa::distribution
