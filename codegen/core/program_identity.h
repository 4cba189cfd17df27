#pragma once

#include <string>

#include "codegen/core/generated_files.h"

// The identity of a compiled program: a digest of its C files that a package's sources and the
// library or module built from them both carry, so that sources never run a program built from
// another version of the Lean code (one left from an earlier build or link).
namespace vorpa::codegen {

// The digest of the program's files, as 64 lowercase hexadecimal digits.
std::string program_identity(const GeneratedFiles& program_files);

}  // namespace vorpa::codegen
