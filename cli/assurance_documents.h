#pragma once

#include <filesystem>
#include <vector>

#include "codegen/core/assurance/composition.h"
#include "codegen/core/assurance/document.h"
#include "error/error.h"

namespace vorpa::cli {

// Reads another program's assurance.json. An unreadable or non-UTF-8 file is an Io error
// "cannot read {path}"; a text the reader refuses is coded VRP0711 with its reason.
error::Result<codegen::assurance::AssuranceDocument> load_assurance_document(
    const std::filesystem::path& path);

// The documents of `--compose`, in command-line order, each labelled with its path as typed
// (bytes that are not UTF-8 replaced). The first file that fails fails the whole list.
error::Result<std::vector<codegen::assurance::ComposedDocument>> load_composed_document(
    const std::vector<std::filesystem::path>& paths);

}  // namespace vorpa::cli
