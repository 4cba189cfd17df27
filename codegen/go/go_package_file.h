#pragma once

#include <string>
#include <string_view>

#include "codegen/go/go_types.h"

// The one Go source file of a generated package: its header with the C preamble that includes
// the program, the program handle and the call into an entry point, the types with their
// descriptors, the host's facilities, the exported functions, RunMain and the assurance
// document, and the import block that all of them need.
namespace vorpa::codegen::go {

// The import path of the support module that generated files import as `vorpa`.
inline constexpr std::string_view kSupportModulePath = "vorpa";

std::string write_go_package_file(const GoContext& context, std::string_view package);

}  // namespace vorpa::codegen::go
