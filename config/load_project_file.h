#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "config/project_file.h"
#include "error/error.h"

namespace vorpa::config {

// Reads, parses and checks a configuration file. Its messages show `path` as given.
error::Result<ProjectFile> load_project_file(const std::filesystem::path& path);

// Parses and checks the text of a configuration file; messages name the file as `shown`.
error::Result<ProjectFile> parse_project_file(std::string_view text, const std::string& shown);

}  // namespace vorpa::config
