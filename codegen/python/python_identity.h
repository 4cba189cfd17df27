#pragma once

#include <string>

#include "codegen/core/generate_request.h"

// The identity of the program a Python package was generated for: a digest of its C files that
// both the module and the library it loads carry, so that a module never runs a library built
// from another version of the program (one loaded before in the process, or left from an
// earlier build).
namespace vorpa::codegen::python {

// The digest of the program's files, as 64 lowercase hexadecimal digits.
std::string python_program_identity(const GenerateRequest& request);

// The C function of the library that returns the identity: "<id>_lean_identity".
std::string python_identity_symbol(const GenerateRequest& request);

// The path of the C file that defines it, beside CMakeLists.txt.
inline constexpr const char* kPythonIdentityFile = "identity.c";

// The text of that file.
std::string write_python_identity(const GenerateRequest& request);

}  // namespace vorpa::codegen::python
