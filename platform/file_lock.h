#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

#include "platform/unique_fd.h"

namespace vorpa::platform {

// An exclusive lock over a whole lock file, shared by processes and by threads alike: every
// opened handle locks on its own, so a second handle waits even within one process. The
// lock is released when the handle is dropped; the file stays and is never written.
class FileLock {
  public:
    // Opens the lock file for writing, created when missing and emptied when present.
    static std::expected<FileLock, std::error_code> open(const std::filesystem::path& path);

    // Takes the lock, waiting however long another holder keeps it.
    std::expected<void, std::error_code> lock();

    const std::filesystem::path& path() const { return path_; }

  private:
    FileLock(std::filesystem::path path, UniqueFd fd)
        : path_(std::move(path)), fd_(std::move(fd)) {}

    std::filesystem::path path_;
    UniqueFd fd_;
};

}  // namespace vorpa::platform
