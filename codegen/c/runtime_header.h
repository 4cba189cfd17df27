#pragma once

#include <string_view>

namespace vorpa::codegen::c {

// The runtime's C interface vorpa.h, as the tool writes it beside every generated C program:
// the very bytes of include/vorpa.h when the tool was built.
std::string_view runtime_header_text();

}  // namespace vorpa::codegen::c
