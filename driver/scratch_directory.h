#pragma once

#include <filesystem>

#include "error/error.h"

namespace vorpa::driver {

// A worker run's own directory, "worker-{pid}-{n}" in a root, where n counts the runs of
// this process from 0. Names that exist (left by an earlier process with the same id) are
// skipped, never reused. Removed with everything in it when dropped.
class ScratchDirectory {
  public:
    // Creates the root with its missing parents, then the run's directory in it.
    static error::Result<ScratchDirectory> create(const std::filesystem::path& root);

    ScratchDirectory(ScratchDirectory&& other) noexcept;
    ScratchDirectory& operator=(ScratchDirectory&& other) noexcept;
    ~ScratchDirectory();

    const std::filesystem::path& path() const { return path_; }

  private:
    explicit ScratchDirectory(std::filesystem::path path) : path_(std::move(path)) {}
    void remove();

    std::filesystem::path path_;
};

}  // namespace vorpa::driver
