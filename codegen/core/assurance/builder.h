#pragma once

#include <expected>
#include <string_view>

#include "codegen/core/assurance/document.h"
#include "driver/records/response.h"
#include "error/codegen_error.h"

namespace vorpa::codegen::assurance {

// The assurance document of one analysis. It adds no judgement of its own: it fingerprints
// the worker's records, relates them to each other and to the exports, and fixes the order
// of everything, so the same analysis always gives the same document. The first failure
// (an inconsistent worker response) is returned and no document is made.
std::expected<AssuranceDocument, error::CodegenError> build_assurance_document(
    const driver::Success& success, const driver::WorkerToolchain& toolchain,
    std::string_view program);

}  // namespace vorpa::codegen::assurance
