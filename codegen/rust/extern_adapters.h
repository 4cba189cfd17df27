#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bir/program.h"
#include "codegen/core/source_writer.h"
#include "codegen/rust/facade_placement.h"
#include "driver/records/extern_requirement.h"
#include "error/codegen_error.h"

// The adapter `a_<symbol>` of an extern that the application implements in Rust: it reads
// the compiled arguments as facade values, calls the user's function and turns its result
// into a Lean value. Adapters sit one module below the facade root.
namespace vorpa::codegen::rust {

// Writes nothing when it fails. With an exported symbol (mode LeanOracle) the adapter is an
// exported C function under that symbol.
std::expected<void, error::CodegenError> write_extern_adapter(
    FacadePlacement& placement, SourceWriter& writer, const bir::Declaration& declaration,
    const driver::ExternRequirement& requirement, std::string_view rust_path,
    const std::optional<std::string>& exported_symbol);

}  // namespace vorpa::codegen::rust
