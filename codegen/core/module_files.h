#pragma once

#include <expected>
#include <span>
#include <string_view>

#include "error/codegen_error.h"

namespace vorpa::codegen {

// Refuses two modules whose files (`module_file_name`) one file system may take for one:
// names that differ only in letter case, which macOS's and Windows' file systems ignore.
std::expected<void, error::CodegenError> check_module_file_names(
    std::span<const std::string_view> modules);

}  // namespace vorpa::codegen
