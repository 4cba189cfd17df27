#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "error/error.h"

namespace vorpa::driver {

// Directories that others read are made whole beside their place and then swapped in, so
// that a reader sees the old one or the new one, never a mix.

// `dir` without a trailing separator, a bare name taken in the current directory ("./d2");
// nothing when it has no name to stage beside (a file-system root, ".", "..").
std::optional<std::filesystem::path> stageable_directory(const std::filesystem::path& dir);

// A name beside `dir` for the tool's own use: ".{last component}.{what}-{pid}".
std::filesystem::path beside(const std::filesystem::path& dir, std::string_view what);

// Clears what runs that ended while they published `dir` left beside it: their staging
// directories are removed, and so are their set-aside directories, unless `dir` is missing and
// the set-aside one holds the `marker` file of the directories the tool makes: that one is put
// back in its place. A run still going keeps its own.
void clear_dead_leftovers(const std::filesystem::path& dir, std::string_view marker);

// Creates the empty staging directory `beside(dir, "vorpa-staging")`, with the parents of
// `dir`; one left by an earlier run of this process id is cleared first, and so is what runs
// of processes that have ended left (clear_dead_leftovers, with the `marker` of `dir`).
error::Result<std::filesystem::path> make_staging_directory(const std::filesystem::path& dir,
                                                            std::string_view marker);

// Whether the tool may replace `dir`: it does not exist, is empty, or holds the regular file
// `marker` that the tool puts into every directory of the kind it makes.
error::Result<bool> replaceable_directory(const std::filesystem::path& dir,
                                          std::string_view marker);

// Puts the finished directory `staging` in the place of `dir`: an existing `dir` is moved
// aside, the staging directory renamed into place, and the old one removed; when that rename
// fails the old one is put back. `between_renames` runs after the move aside, so tests can
// fail the rename.
error::Result<void> swap_in_directory(
    const std::filesystem::path& staging, const std::filesystem::path& dir,
    const std::function<void()>& between_renames = [] {});

}  // namespace vorpa::driver
