#pragma once

#include <filesystem>
#include <string>

#include "driver/error.h"

namespace vorpa::driver {

// The whole file as UTF-8 text. A file that cannot be read, or is not UTF-8, is an Io error
// "cannot read {path}" (the path shown with bytes that are not UTF-8 replaced).
Result<std::string> read_text_file(const std::filesystem::path& path);

}  // namespace vorpa::driver
