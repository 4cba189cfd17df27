/*
 * Writes a local distribution by copying the contents installed beside the executable into a
 * directory. The contents are first checked to be a distribution themselves. The target must be
 * stageable, must lie outside the contents, and must be new or an earlier distribution marked by
 * VERSION. The copy goes into a staging directory that then swaps in for the target, so the target
 * is replaced only by a complete copy.
 */
#include "distribution/local_distribution.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "distribution/runtime_distribution.h"
#include "driver/directory_swap.h"
#include "driver/paths.h"
#include "error/try.h"
#include "platform/fs.h"

namespace vorpa::distribution {
namespace {

namespace fs = std::filesystem;
using driver::display;
using error::DriverError;

// Whether `path` is `root` or lies below it, both made absolute and free of links where
// they exist.
bool lies_within(const fs::path& path, const fs::path& root) {
    std::error_code error;
    // weakly_canonical resolves links through the part of the path that exists, so a target named
    // through a link into the contents is still caught.
    const fs::path inner = fs::weakly_canonical(path, error);
    if (error) return false;
    const fs::path outer = fs::weakly_canonical(root, error);
    if (error) return false;
    // The comparison goes name by name, so "/a/bc" does not count as lying within "/a/b" as a
    // string prefix test would say.
    auto [end, ignored] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return end == outer.end();
}

}  // namespace

fs::path distribution_contents(const fs::path& executable) {
    // For an executable at PREFIX/bin/vorpa-dist this gives PREFIX/share/vorpa/distribution.
    return executable.parent_path().parent_path() / "share" / "vorpa" / "distribution";
}

error::Result<void> write_local_distribution(const fs::path& contents, const fs::path& dir) {
    std::error_code error;
    if (!fs::is_directory(contents, error)) {
        return std::unexpected(DriverError::RuntimeUnavailable{fmt::format(
            "this vorpa-dist has no distribution contents at {}: build them with `cmake --build "
            "build --target vorpa-dist`, or install vorpa again",
            display(contents))});
    }
    // The contents are themselves a distribution of this release.
    VORPA_TRY(resolve_runtime_distribution(contents));
    const auto target = driver::stageable_directory(dir);
    if (!target) {
        return std::unexpected(DriverError::InvalidConfiguration{fmt::format(
            "cannot write a distribution into {}: it needs a parent directory and a name",
            display(dir))});
    }
    // A target inside the contents would put the recursive copy's output into the tree it is
    // reading.
    if (lies_within(*target, contents)) {
        return std::unexpected(DriverError::InvalidConfiguration{fmt::format(
            "cannot write a distribution into {}: it lies within the contents it copies, {}",
            display(dir), display(contents))});
    }
    VORPA_TRY_ASSIGN(replaceable, driver::replaceable_directory(*target, "VERSION"));
    if (!replaceable) {
        return std::unexpected(DriverError::InvalidConfiguration{fmt::format(
            "refusing to replace {}: it is not a vorpa distribution (it has no VERSION); choose "
            "an empty or new directory",
            display(*target))});
    }

    VORPA_TRY_ASSIGN(staging, driver::make_staging_directory(*target, "VERSION"));
    // The copy goes into staging, never the target, so a failed copy leaves the target untouched;
    // staging is removed before the copy error is reported.
    fs::copy(contents, staging, fs::copy_options::recursive, error);
    if (error) {
        // When that removal fails, its error is reported in place of the copy error.
        if (auto removed = platform::remove_tree(staging); !removed) {
            return std::unexpected(DriverError::io(
                fmt::format("cannot remove {}", display(staging)), removed.error()));
        }
        return std::unexpected(DriverError::io(
            fmt::format("cannot copy {} into {}", display(contents), display(staging)), error));
    }
    return driver::swap_in_directory(staging, *target);
}

}  // namespace vorpa::distribution
