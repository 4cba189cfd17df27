#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "error/error.h"
#include "platform/file_lock.h"

namespace vorpa::driver {

// The lock file below a directory that serialises the analysis builds of that directory.
std::filesystem::path build_lock_path(const std::filesystem::path& directory);

// The build locks held for one analysis build: released, in the order they were taken, when
// dropped.
class BuildLocks {
  public:
    BuildLocks() = default;
    BuildLocks(BuildLocks&&) noexcept = default;
    BuildLocks& operator=(BuildLocks&& other) noexcept;
    BuildLocks(const BuildLocks&) = delete;
    BuildLocks& operator=(const BuildLocks&) = delete;
    ~BuildLocks() { release(); }

    std::size_t size() const { return locks_.size(); }
    void release();

  private:
    friend error::Result<BuildLocks> lock_build_directories(
        std::span<const std::filesystem::path> directories);

    std::vector<platform::FileLock> locks_;
};

// Takes the build lock of every directory in the given order, creating its .lake directory
// and lock file when missing, and waiting as long as another process or handle holds one.
// On a failure the locks already taken are released and none is left held.
error::Result<BuildLocks> lock_build_directories(
    std::span<const std::filesystem::path> directories);

}  // namespace vorpa::driver
