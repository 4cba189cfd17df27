/*
 * Takes and holds the per-directory lock files under each .lake directory. lock_build_directories
 * locks the directories one after another in the order given. On a failure it returns early, and
 * the destructor of the partly filled BuildLocks releases the locks already taken.
 */
#include "driver/build_lock.h"

#include <utility>

#include "driver/paths.h"

namespace vorpa::driver {

std::filesystem::path build_lock_path(const std::filesystem::path& directory) {
    return directory / ".lake" / "vorpa-build.lock";
}

// The self-check matters: without it, release() would drop the very locks about to be taken over.
// Exchanging with an empty vector leaves `other` holding nothing, so its destructor releases none
// of them.
BuildLocks& BuildLocks::operator=(BuildLocks&& other) noexcept {
    if (this != &other) {
        release();
        locks_ = std::exchange(other.locks_, {});
    }
    return *this;
}

void BuildLocks::release() {
    // Each lock is moved into a local that dies at the end of its iteration, so locks are released
    // one at a time in vector order, which is the order they were taken.
    for (platform::FileLock& lock : locks_) {
        platform::FileLock released = std::move(lock);
    }
    locks_.clear();
}

error::Result<BuildLocks> lock_build_directories(
    std::span<const std::filesystem::path> directories) {
    BuildLocks held;
    for (const std::filesystem::path& directory : directories) {
        const std::filesystem::path lake = directory / ".lake";
        std::error_code error;
        std::filesystem::create_directories(lake, error);
        if (error)
            return std::unexpected(error::DriverError::io("cannot create " + display(lake), error));
        const std::filesystem::path path = build_lock_path(directory);
        auto lock = platform::FileLock::open(path);
        if (!lock) {
            return std::unexpected(
                error::DriverError::io("cannot create " + display(path), lock.error()));
        }
        if (auto locked = lock->lock(); !locked) {
            return std::unexpected(
                error::DriverError::io("cannot lock " + display(path), locked.error()));
        }
        // The lock is stored only after it is held, so the vector never contains a lock that was
        // opened but not locked.
        held.locks_.push_back(*std::move(lock));
    }
    return held;
}

}  // namespace vorpa::driver
