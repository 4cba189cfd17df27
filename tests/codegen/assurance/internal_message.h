#pragma once

#include <string>
#include <variant>

#include "error/codegen_error.h"

namespace vorpa::codegen::assurance {

// The message of an internal error, or a text that fails the comparison for any other error.
inline std::string internal_message(const error::CodegenError& error) {
    const auto* internal = std::get_if<error::CodegenError::Internal>(&error.kind);
    return internal ? internal->message : "not an internal error: " + error.text();
}

}  // namespace vorpa::codegen::assurance
