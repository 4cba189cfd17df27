#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bir/program.h"
#include "codegen/core/assurance/metadata_files.h"
#include "codegen/core/externs.h"
#include "codegen/core/source_writer.h"
#include "codegen/rust/facade_placement.h"
#include "driver/records/extern_requirement.h"
#include "error/codegen_error.h"

// What the Rust output makes of its externs: the advice that ends the message of an extern
// nothing implements, the adapters of the externs the application implements, the layout
// assertions of `extern-types`, and the entries of externs.json and names.json.
namespace vorpa::codegen::rust {

// "Provide a Rust mapping with Builder::rust_extern(KEY, \"crate::path::to::function\")",
// followed by the same mapping in vorpa.toml's `[rust] rust-externs`.
std::string rust_extern_advice(std::string_view key);

// Extern requirements by declaration name.
using RequirementTable = std::map<std::string_view, const driver::ExternRequirement*>;
RequirementTable requirement_table(const std::vector<driver::ExternRequirement>& requirements);

// The adapter of every application extern, in declaration-name order, into `adapters`;
// `oracle` exports each under its symbol (and refuses other extern forms).
void apply_extern_rules(FacadePlacement& placement, const bir::Program& program,
                        const ExternResolution& externs, const RequirementTable& requirements,
                        bool oracle, SourceWriter& adapters,
                        std::vector<error::CodegenError>& errors);

// One `assert_layout` line per `extern-types` entry; an entry whose Lean type has no layout
// fingerprint is an error instead.
std::vector<std::string> extern_type_layout_lines(
    const ShapingOptions& options,
    const std::map<std::string, std::string, std::less<>>& fingerprints,
    std::vector<error::CodegenError>& errors);

std::vector<assurance::ExternInfo> externs_metadata(const bir::Program& program,
                                                    const ExternResolution& externs,
                                                    const RequirementTable& requirements,
                                                    std::string_view project_root);

std::vector<NameMapping> extern_type_mappings(const ShapingOptions& options);

}  // namespace vorpa::codegen::rust
