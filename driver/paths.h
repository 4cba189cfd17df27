#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "error/error.h"

namespace vorpa::driver {

// The directory below which the tool keeps its shared caches: VORPA_CACHE_DIR as given (even
// empty), else LOCALAPPDATA/vorpa, else $XDG_CACHE_HOME/vorpa, else $HOME/.cache/vorpa;
// always absolute, a relative value (the empty one included) taken from the current
// directory. Creates nothing.
error::Result<std::filesystem::path> cache_root();

// The absolute path of an existing file or directory with every link, "." and ".." resolved,
// so that one file always has one text; or the operating system's error, for the caller to
// wrap in its own context.
std::expected<std::filesystem::path, std::error_code> canonicalize(
    const std::filesystem::path& path);

// The "/"-separated path that leads from `base` to `target`: ".." for every component of
// `base` past their common start, then the rest of `target`; empty when they are equal.
// Components compare byte for byte; names that are not UTF-8 show U+FFFD.
std::string relative_path(const std::filesystem::path& base, const std::filesystem::path& target);

// A path as messages show it: its text, with byte sequences that are not UTF-8 as U+FFFD.
std::string display(const std::filesystem::path& path);

// Whether a relative path from outside holds a control character (NUL included): the file
// system would cut or refuse such a name, so it would not name the file it says.
bool has_control_character(std::string_view path);

}  // namespace vorpa::driver
