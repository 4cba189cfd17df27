#pragma once

#include <expected>

#include "codegen/core/source_writer.h"
#include "codegen/rust/program_context.h"
#include "driver/records/response.h"
#include "error/codegen_error.h"

// The glue between a compiled Rust program and the runtime package: the wrappers through which
// the runtime calls Lean definitions, `__initialize`, and the entry functions around `main`.
namespace vorpa::codegen::rust {

// One wrapper `e_{symbol}` per runtime export, adjusting reference counts to the Lean
// definition's borrowing; writes nothing and returns the error when an export does not match.
std::expected<void, error::CodegenError> write_rust_export_wrappers(SourceWriter& writer,
                                                                    const driver::Success& success);

// `pub fn __initialize()`: registers the wrappers, then runs every module initializer once, in
// module order, storing each value in its cell.
void write_rust_program_initializer(SourceWriter& writer, const driver::Success& success,
                                    const RustProgramContext& context);

// `__lean_main` and `__lean_main_with`, or nothing when the program lacks the entry's
// declaration. `oracle` chooses the body of mode LeanOracle.
void write_rust_entry_point(SourceWriter& writer, const driver::EntryPoint& entry,
                            const bir::Program& program, bool oracle);

}  // namespace vorpa::codegen::rust
