#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace vorpa::platform {

// The whole file as bytes, or the operating system's error.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

}  // namespace vorpa::platform
