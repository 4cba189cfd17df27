#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace vorpa::platform {

std::expected<FileLock, std::error_code> FileLock::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
    return FileLock(path, UniqueFd(fd));
}

std::expected<void, std::error_code> FileLock::lock() {
    // flock rather than fcntl record locks: those would not exclude a second handle of the
    // same process.
    while (::flock(fd_.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return std::unexpected(std::error_code(errno, std::system_category()));
    }
    return {};
}

}  // namespace vorpa::platform
