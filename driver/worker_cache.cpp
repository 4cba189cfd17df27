#include "driver/worker_cache.h"

#include "driver/paths.h"

namespace vorpa::driver {

Result<std::filesystem::path> workers_dir() {
    auto root = cache_root();
    if (!root) return std::unexpected(root.error());
    return *root / "workers";
}

}  // namespace vorpa::driver
