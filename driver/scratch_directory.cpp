/*
 * Creates a uniquely named directory per run under a root and deletes its whole tree when the
 * owning object is destroyed or assigned over. A moved-from object holds an empty path, which
 * remove treats as nothing to delete, so a directory is removed once, by its last owner.
 */
#include "driver/scratch_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "driver/paths.h"
#include "platform/fs.h"

namespace vorpa::driver {
namespace {

std::atomic<std::uint64_t> next_run{0};

}  // namespace

error::Result<ScratchDirectory> ScratchDirectory::create(const std::filesystem::path& root) {
    std::error_code error;
    std::filesystem::create_directories(root, error);
    if (error)
        return std::unexpected(error::DriverError::io("cannot create " + display(root), error));
    const std::string pid = std::to_string(::getpid());
    while (true) {
        // The process-wide atomic counter gives concurrent callers distinct names; an existing
        // name fails mkdir with EEXIST and the loop tries the next n, while any other mkdir error
        // ends it.
        const std::uint64_t n = next_run.fetch_add(1);
        std::filesystem::path path = root / ("worker-" + pid + "-" + std::to_string(n));
        if (::mkdir(path.c_str(), 0777) == 0) return ScratchDirectory(std::move(path));
        if (errno != EEXIST)
            return std::unexpected(error::DriverError::io_errno("cannot create " + display(path)));
    }
}

ScratchDirectory::ScratchDirectory(ScratchDirectory&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

ScratchDirectory& ScratchDirectory::operator=(ScratchDirectory&& other) noexcept {
    if (this != &other) {
        // The directory this object already owns is removed before it takes the other's.
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

ScratchDirectory::~ScratchDirectory() {
    remove();
}

void ScratchDirectory::remove() {
    if (path_.empty()) return;
    // Whatever cannot be removed stays: the run's result does not depend on it.
    (void)platform::remove_tree(path_);
    path_.clear();
}

}  // namespace vorpa::driver
