#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "distribution/runtime_distribution.h"
#include "error/error.h"

namespace vorpa::distribution {

// The SHA-256 over the files below a local distribution's "runtime/" and "wasm/", one line
// per file in byte order of the paths: the path relative to the distribution, NUL, the
// file's SHA-256 in hex, a line feed. A link is read as what it points to, wherever that lies
// (it is the user's own tree), so that a file rebuilt behind it changes the digest; what is not
// a regular file fails as in sha256_file. Nothing for a release distribution, whose archives
// the manifest pins.
error::Result<std::optional<std::string>> distribution_digest(const Distribution& distribution);

// Appends the "/"-separated path relative to `root` of every file and link below `directory`,
// in listing order; links are listed, never descended into.
error::Result<void> walk_distribution(const std::filesystem::path& root,
                                      const std::filesystem::path& directory,
                                      std::vector<std::string>& paths);

// The file's SHA-256 as 64 lowercase hexadecimal digits, read in 64 KiB blocks; links are
// followed. What is not a regular file (a directory, device, FIFO or socket) is Io
// "cannot read {}" unread, and so is a file larger than `platform::kMaxTreeFileSize`.
error::Result<std::string> sha256_file(const std::filesystem::path& path);

}  // namespace vorpa::distribution
