#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vorpa::platform {

// The whole file as bytes, or the operating system's error.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// Writes the bytes as the whole file, which is created or emptied first.
std::expected<void, std::error_code> write_file(const std::filesystem::path& path,
                                                std::string_view bytes);

// Removes whatever stands at `path`, a directory with everything below it. A symbolic link,
// at `path` itself or anywhere below it, is removed as a link and never followed, so nothing
// outside the tree is touched even when links inside it are swapped while it is removed. A
// missing path is no error.
std::expected<void, std::error_code> remove_tree(const std::filesystem::path& path);

}  // namespace vorpa::platform
