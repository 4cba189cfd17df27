#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "error/error.h"

namespace vorpa::driver {

// The whole file as UTF-8 text. A file that cannot be read, is longer than `max_size` bytes
// or is not UTF-8 is an Io error "cannot read {path}" (the path shown with bytes that are
// not UTF-8 replaced).
error::Result<std::string> read_text_file(const std::filesystem::path& path, std::size_t max_size);

}  // namespace vorpa::driver
