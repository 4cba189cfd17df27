#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bir/code.h"
#include "bir/program.h"
#include "codegen/rust/facade_placement.h"
#include "driver/records/interface.h"
#include "error/codegen_error.h"

// The typed Rust function of every export: arguments converted into Lean values, the program
// initialised, the compiled declaration called and its result converted back; or, for an
// export that returns an async program, an async function that runs the program step by step
// against a handler trait generated once per operation type.
namespace vorpa::codegen::rust {

// Appends the export's function (and, for a new async operation type, its handler trait) to
// the tree; a failing export adds nothing of its own.
std::expected<void, error::CodegenError> write_facade_function(
    FacadePlacement& placement, FacadeTree& tree, const driver::Export& export_,
    const bir::Declaration& declaration, const std::vector<std::string>& doc_lines);

// "Lean: `NAME : TYPE`", then an empty line and "Source: LOCATION" when there is a source.
std::vector<std::string> export_doc_lines(const driver::Export& export_,
                                          const std::optional<std::string>& source);

// A facade value `expression` as the compiled type's Rust value.
std::string into_lean_expr(bir::IrType type, std::string_view expression, std::string_view backend);
// A compiled value as the facade type `rust_type`; `take` consumes an object.
std::string from_lean_expr(bir::IrType type, std::string_view rust_type,
                           std::string_view expression, bool take, std::string_view backend);

}  // namespace vorpa::codegen::rust
