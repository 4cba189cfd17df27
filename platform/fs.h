#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/unique_fd.h"

namespace vorpa::platform {

// Caps on reading a whole file that comes from outside the tool: far above any real one, they
// keep an endless or enormous file (/dev/zero, a sparse file) from exhausting memory.
//
// A file that people write: a configuration, a manifest, a toolchain pin, a VERSION file.
inline constexpr std::size_t kMaxSmallFileSize = std::size_t{16} << 20;
// A document that the tool wrote and reads back: an assurance document, a build record.
inline constexpr std::size_t kMaxDocumentSize = std::size_t{256} << 20;
// A file of a tree that the tool digests: an output directory, the inputs of a Lean build.
inline constexpr std::size_t kMaxTreeFileSize = std::size_t{4} << 30;

// The error of a read that met something other than a regular file (a device, a FIFO, a
// socket), which may never end or never answer: "not a regular file".
std::error_code not_a_regular_file();

// The whole file as bytes, or the operating system's error; a file longer than `max_size`
// bytes fails with `std::errc::file_too_large` once that much has been read.
std::expected<std::string, std::error_code> read_file(
    const std::filesystem::path& path, std::size_t max_size = static_cast<std::size_t>(-1));

// Opens a regular file for reading, links followed; anything else fails with
// `not_a_regular_file()` without being read or waited for.
std::expected<UniqueFd, std::error_code> open_regular_file(const std::filesystem::path& path);

// `read_file` of a regular file only, as `open_regular_file` opens it.
std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                              std::size_t max_size);

// Whether a write returns only once the bytes are on stable storage.
enum class Flush { No, ToDisk };

// Writes the bytes as the whole file, which is created or emptied first.
std::expected<void, std::error_code> write_file(const std::filesystem::path& path,
                                                std::string_view bytes, Flush flush = Flush::No);

// Puts a directory's entries (the files created, renamed or removed in it) on stable storage.
std::expected<void, std::error_code> flush_directory(const std::filesystem::path& directory);

// Removes whatever stands at `path`, a directory with everything below it. A symbolic link,
// at `path` itself or anywhere below it, is removed as a link and never followed, so nothing
// outside the tree is touched even when links inside it are swapped while it is removed. A
// missing path is no error.
std::expected<void, std::error_code> remove_tree(const std::filesystem::path& path);

}  // namespace vorpa::platform
