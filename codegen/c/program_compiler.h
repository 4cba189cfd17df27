#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/core/boundary.h"
#include "codegen/core/generated_files.h"
#include "driver/records/response.h"
#include "error/codegen_error.h"

// The C program of an analysis: vorpa.h, the program header, a file per Lean module, the
// program file (runtime export wrappers, the once-only initializer, the entry of `main`) and
// the boundary file, with the Boundary that host generators build on. Nothing is written to
// disk; a compilation with errors gives every error and no files.
namespace vorpa::codegen::c {

struct CProgramInput {
    const driver::Success& success;
    std::string_view lean_version;
    std::string_view program_name;
    std::string_view display_root;  // how the project's own source files are shown
    std::string_view target;        // the output's target triple
};

struct CProgram {
    std::string id;
    std::string prefix;
    std::string initialize;
    Boundary boundary;
    std::optional<std::string> run_main;
    GeneratedFiles files;  // by relative path
};

// Recurses as deeply as the program's bodies nest: run it on the pipeline thread.
std::expected<CProgram, std::vector<error::CodegenError>> compile_c_program(
    const CProgramInput& input);

}  // namespace vorpa::codegen::c
