#pragma once

#include <expected>

#include "bir/program.h"
#include "codegen/core/source_writer.h"
#include "codegen/rust/program_context.h"
#include "error/codegen_error.h"

// What one Bridge IR declaration becomes in its module's Rust file: comments naming it, then an
// initialization cell with its accessor, an extern wrapper, a lazily computed constant, or a
// function. Other code reaches every shape by calling the function named by its symbol.
namespace vorpa::codegen::rust {

// Appends the declaration's code; on an error the text written so far stays.
std::expected<void, error::CodegenError> compile_rust_declaration(
    const RustProgramContext& context, SourceWriter& writer, const bir::Declaration& declaration);

}  // namespace vorpa::codegen::rust
