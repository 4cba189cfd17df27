#include "codegen/core/module_files.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "codegen/core/names.h"
#include "platform/path_clash.h"

namespace vorpa::codegen {

std::expected<void, error::CodegenError> check_module_file_names(
    std::span<const std::string_view> modules) {
    std::vector<std::string> files;
    files.reserve(modules.size());
    for (const std::string_view module : modules)
        files.push_back(module_file_name(module));
    // Module file names have no "/", so the only clash is one file for two modules.
    if (const auto clash = platform::find_path_clash(files)) {
        return std::unexpected(error::internal_error(fmt::format(
            "Lean modules {} and {} differ only in letter case; their generated files would "
            "collide",
            modules[clash->file], modules[clash->other])));
    }
    return {};
}

}  // namespace vorpa::codegen
