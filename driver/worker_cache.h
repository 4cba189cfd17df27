#pragma once

#include <filesystem>

#include "driver/error.h"

namespace vorpa::driver {

// The shared directory of built workers: the cache root joined with "workers". Creates
// nothing; fails as the cache root does.
Result<std::filesystem::path> workers_dir();

}  // namespace vorpa::driver
