#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/core/generate_request.h"
#include "codegen/core/generated_files.h"
#include "codegen/core/generator.h"
#include "error/codegen_error.h"

// The built-in generator "go": one Go package directory holding the binding's Go file and,
// beside it, every file of the compiled C program, so that Go's C support compiles the program
// with the package and no separate C build exists. The package imports the support module
// `vorpa`, which links the runtime.
namespace vorpa::codegen::go {

std::expected<GeneratedFiles, std::vector<error::CodegenError>> generate_go(
    const GenerateRequest& request);

// A Go package name this generator writes: lowercase ASCII letters, digits and "_", starting
// with a letter, and not a Go keyword.
bool is_go_package_name(std::string_view text);

// Where a file of the C program lies in the package directory: "program/" dropped, and a
// module file "modules/X.c" as "module_X_lean.c".
std::string go_package_path(std::string_view program_path);

// The registry's "go" generator.
extern const Generator kGoGenerator;

}  // namespace vorpa::codegen::go
