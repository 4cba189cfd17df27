#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "codegen/core/assurance/metadata_files.h"
#include "codegen/rust/facade_placement.h"
#include "driver/records/response.h"

// The records of sources.json and manifest.json (names.json is the placement's mappings, and
// externs.json the extern rules' entries).
namespace vorpa::codegen::rust {

std::vector<assurance::SourceInfo> sources_metadata(const driver::Success& success,
                                                    std::string_view project_root);

assurance::OutputManifest manifest_metadata(const driver::Success& success,
                                            const driver::WorkerToolchain& toolchain,
                                            std::span<const NameMapping> placements,
                                            std::string_view project_root);

}  // namespace vorpa::codegen::rust
