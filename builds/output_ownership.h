#pragma once

#include <filesystem>
#include <string_view>

#include "codegen/core/generated_files.h"
#include "error/error.h"

namespace vorpa::builds {

// Whether publishing may put a new output of `language` in the place of `output`: nothing is
// there, an empty directory, or an output vorpa generated for the same language whose every
// file its record lists. The files of `products`, which each machine links into an output,
// and a host's caches (driver::is_host_cache_file) count as vorpa's. Anything else is
// refused, naming the files vorpa did not write or the language of the output there.
error::Result<void> check_output_replaceable(const std::filesystem::path& output,
                                             std::string_view language,
                                             const codegen::GeneratedFiles& products);

}  // namespace vorpa::builds
