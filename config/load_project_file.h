#pragma once

#include <filesystem>

#include "config/project_file.h"
#include "driver/error.h"

namespace vorpa::cli {

// Reads, parses and checks a configuration file. Its messages show `path` as given.
driver::Result<ProjectFile> load_project_file(const std::filesystem::path& path);

}  // namespace vorpa::cli
