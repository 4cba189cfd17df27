#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "codegen/core/generated_files.h"
#include "codegen/rust/meta_module.h"
#include "codegen/rust/shaping.h"
#include "config/build_settings.h"

namespace vorpa::builds {

// The configuration of one Rust build: the `[lean]`, `[rust]` and `[assurance]` tables.
// Builds read it and never change it.
using Builder = config::BuildSettings;

// The compact JSON of the builder {"lean", "rust", "assurance"}, every key written and null
// for an absent value, so that any change of any option changes the build key.
std::string configuration_text(const Builder& builder);

// The sources of the project's own modules, by module name in ascending byte order, for
// embedding into the generated crate. Absent sources (no map) and an empty map differ: only
// a map, even an empty one, makes the crate carry a source table.
using ModuleSources = codegen::rust::ModuleSources;

// The `[rust]` options that reach the Rust program compiler unchanged.
using ShapingOptions = codegen::rust::ShapingOptions;

// The Rust output compiled in memory.
struct RustOutputs {
    // Cargo instruction lines the crate needs to link; empty in mode "pure-rust".
    std::vector<std::string> link_directives;
    codegen::GeneratedFiles files;
    // Published beside the crate: the static archive of mode "lean-oracle", else nothing.
    codegen::GeneratedFiles platform_products;

    bool operator==(const RustOutputs&) const = default;
};

// The result of one cached Rust build.
struct RustBuild {
    std::string program_name;
    std::vector<std::filesystem::path> input_paths;  // the Lean build's input files
    std::vector<std::string> link_directives;
    bool up_to_date = false;  // the output was current; nothing was built or written

    bool operator==(const RustBuild&) const = default;
};

}  // namespace vorpa::builds
