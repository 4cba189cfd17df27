#pragma once

#include <string>

#include "codegen/core/generate_request.h"

// The identity of the program a Python package was generated for (program_identity.h), which
// both the module and the library it loads carry: a module never runs a library built from
// another version of the program (one loaded before in the process, or left from an earlier
// build).
namespace vorpa::codegen::python {

// The C function of the library that returns the identity: "<id>_lean_identity".
std::string python_identity_symbol(const GenerateRequest& request);

// The path of the C file that defines it, beside CMakeLists.txt.
inline constexpr const char* kPythonIdentityFile = "identity.c";

// The text of that file.
std::string write_python_identity(const GenerateRequest& request);

}  // namespace vorpa::codegen::python
