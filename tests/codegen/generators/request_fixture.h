#pragma once

#include <string>

#include "codegen/core/assurance/document.h"
#include "codegen/core/boundary.h"
#include "codegen/core/generate_request.h"
#include "distribution/runtime_distribution.h"
#include "tests/helpers/read_file.h"

namespace vorpa::test {

// The parts of a small generate request: one structure type, one exported function without
// source, no main entry, a local runtime distribution, no options and no extern types.
struct RequestParts {
    RequestParts();

    codegen::ProgramInfo program;
    codegen::Boundary boundary;
    codegen::GeneratedFiles program_files;
    distribution::RuntimeInfo runtime;
    codegen::assurance::AssuranceDocument assurance;

    codegen::GenerateRequest request() const;
    // The request's compact JSON.
    std::string json() const;
};

}  // namespace vorpa::test
