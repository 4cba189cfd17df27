#pragma once

#include <expected>

#include "codegen/core/source_writer.h"
#include "codegen/rust/facade_placement.h"
#include "codegen/rust/facade_types.h"
#include "error/codegen_error.h"

// The `Drop` of a facade type whose values nest without bound (a recursive type): it takes the
// nested parts out of the fields and hands them to the runtime crate, which drops them a
// bounded number of levels deep and leaves the rest for a loop, so that dropping a deep value
// does not overflow the stack.
namespace vorpa::codegen::rust {

// Whether the type gets that `Drop`: some field that nests can be emptied in place (an
// `Option`, `Vec` or `List`, or a type of the group with a constructor without fields).
bool has_nested_drop(FacadePlacement& placement, const FacadeTypeShape& shape);

std::expected<void, error::CodegenError> write_nested_drop(FacadePlacement& placement,
                                                           SourceWriter& writer,
                                                           const FacadeTypeShape& shape);

}  // namespace vorpa::codegen::rust
