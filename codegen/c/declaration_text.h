#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bir/program.h"
#include "codegen/c/program_context.h"
#include "codegen/core/source_writer.h"
#include "error/codegen_error.h"

// What one Bridge IR declaration becomes in its module's C file: comments, then the getter of
// an initialization cell, a function, a lazily evaluated constant, a boxed function, or the
// wrapper of an extern.
namespace vorpa::codegen::c {

// "{result} {function}(...)": no parameters for cells and constants, one argument array for a
// boxed declaration, else the parameters that are not void.
std::string c_prototype(const CProgramContext& program, const bir::Declaration& declaration);

// Each declaration's prototype, after the cell that a `value` initializer sets.
void write_c_prototypes(const CProgramContext& program, SourceWriter& writer,
                        std::span<const bir::Declaration> declarations);

std::expected<void, error::CodegenError> write_c_declaration(const CProgramContext& program,
                                                             SourceWriter& writer,
                                                             const bir::Declaration& declaration);

// "{prefix}host_{mangled name}": the boundary file's shim through which Lean calls the host.
std::string host_shim_symbol(const CProgramContext& program, std::string_view name);

// "{result} {shim}({params})": the parameters that are neither erased nor void, else "void".
std::string host_shim_signature(const CProgramContext& program,
                                const bir::Declaration& declaration);

}  // namespace vorpa::codegen::c
