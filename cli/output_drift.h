#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/core/generated_files.h"
#include "driver/build_record.h"

namespace vorpa::cli {

// Whether a file found on disk is one that the output should not hold: not generated, not
// ignored, and not inside a "__pycache__" directory.
bool is_extra_file(std::string_view path, const codegen::GeneratedFiles& generated,
                   const std::vector<std::string>& ignored);

// "{label} is not what the project generates now:" with the changed and missing files, then
// the extra ones, each in path order; nothing when disk and generated files agree. A link
// where a file is generated counts as changed.
std::optional<std::string> compare_output_tree(std::string_view label,
                                               const codegen::GeneratedFiles& generated,
                                               const std::vector<std::string>& ignored,
                                               const driver::FileTree& disk);

// "{label} is not what the project generates now:" with the platform product at `path`, linked
// from another program than the output's sources load, and the command that links it anew.
std::string stale_product_drift(std::string_view label, std::string_view path);

}  // namespace vorpa::cli
