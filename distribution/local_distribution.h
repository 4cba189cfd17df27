#pragma once

#include <filesystem>

#include "error/error.h"

namespace vorpa::distribution {

// The contents that `vorpa-dist local` copies: `share/vorpa/distribution` beside the
// directory that holds the executable, in a build tree (build/bin/vorpa-dist) as in an
// installation (PREFIX/bin/vorpa-dist).
std::filesystem::path distribution_contents(const std::filesystem::path& executable);

// Writes a copy of `contents`, a local distribution of this release, into `dir`: made beside
// it and swapped in whole. An existing `dir` is replaced only when it is empty or holds a
// distribution (a VERSION file).
error::Result<void> write_local_distribution(const std::filesystem::path& contents,
                                             const std::filesystem::path& dir);

}  // namespace vorpa::distribution
