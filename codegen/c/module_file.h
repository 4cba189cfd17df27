#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "bir/program.h"
#include "codegen/c/program_context.h"
#include "error/codegen_error.h"

// The texts that frame a generated C file.
namespace vorpa::codegen::c {

// The first line of every generated C file but vorpa.h.
std::string generated_by_line(std::string_view lean_version, std::uint32_t bir_version);

// The C file of one Lean module: its declarations, each as write_c_declaration writes it.
// Every declaration is written; the errors of those that fail are appended to `errors`.
std::string module_file_text(const CProgramContext& program, std::string_view generated_by,
                             std::string_view program_header, std::string_view module,
                             const std::vector<const bir::Declaration*>& declarations,
                             std::vector<error::CodegenError>& errors);

}  // namespace vorpa::codegen::c
