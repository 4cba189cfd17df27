#pragma once

#include <expected>

#include "codegen/core/source_writer.h"
#include "codegen/rust/facade_placement.h"
#include "codegen/rust/facade_types.h"
#include "error/codegen_error.h"

// The `LeanType` implementation of a facade type: `into_lean` builds the object exactly as
// Lean's compiler lays out the constructor (from the worker's description of its fields), and
// `from_lean` reads one back.
namespace vorpa::codegen::rust {

std::expected<void, error::CodegenError> write_lean_type_impl(FacadePlacement& placement,
                                                              SourceWriter& writer,
                                                              const FacadeTypeShape& shape);

}  // namespace vorpa::codegen::rust
