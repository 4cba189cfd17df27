#pragma once

#include <expected>

#include "codegen/c/program_context.h"
#include "codegen/core/source_writer.h"
#include "driver/records/response.h"
#include "error/codegen_error.h"

// The program file's wrappers of the Lean definitions that the runtime calls, and the
// program's once-only initializer.
namespace vorpa::codegen::c {

// One wrapper per runtime export, adapting the runtime's ownership to the definition's; on a
// mismatch with the runtime's calls, nothing is written and the error is returned.
std::expected<void, error::CodegenError> write_c_export_wrappers(SourceWriter& writer,
                                                                 const driver::Success& success,
                                                                 const CProgramContext& program);

// The ABI check, the facility check, the registration of the wrappers, every module's
// initializers and the end of initialization, run once per process.
void write_c_program_initializer(SourceWriter& writer, const driver::Success& success,
                                 const CProgramContext& program);

}  // namespace vorpa::codegen::c
