#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vorpa::platform {

// The size above which a file that people write, such as a configuration, a manifest or a
// toolchain pin, is refused unread: far above any real one, and it keeps an endless file
// such as /dev/zero from exhausting memory.
inline constexpr std::size_t kMaxSmallFileSize = std::size_t{16} << 20;

// The whole file as bytes, or the operating system's error; a file longer than `max_size`
// bytes fails with `std::errc::file_too_large` once that much has been read.
std::expected<std::string, std::error_code> read_file(
    const std::filesystem::path& path, std::size_t max_size = static_cast<std::size_t>(-1));

// Writes the bytes as the whole file, which is created or emptied first.
std::expected<void, std::error_code> write_file(const std::filesystem::path& path,
                                                std::string_view bytes);

// Removes whatever stands at `path`, a directory with everything below it. A symbolic link,
// at `path` itself or anywhere below it, is removed as a link and never followed, so nothing
// outside the tree is touched even when links inside it are swapped while it is removed. A
// missing path is no error.
std::expected<void, std::error_code> remove_tree(const std::filesystem::path& path);

}  // namespace vorpa::platform
