#pragma once

#include <string>

#include "codegen/c/c_api_header.h"
#include "codegen/core/generate_request.h"
#include "codegen/core/generator_options.h"

namespace vorpa::codegen::c {

// The text of src/<id>.c: everything the header declares, as calls of vorpa.h's C value API
// on the C program's symbols. With extern types, the first use checks once per process that
// the providing packages were generated for the same layouts.
std::string write_c_api_source(const GenerateRequest& request, const CApiNames& names,
                               const ExternTypeBindings& extern_types);

}  // namespace vorpa::codegen::c
