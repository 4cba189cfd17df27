#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codegen/core/source_writer.h"
#include "codegen/go/go_types.h"

// The one Go source file of a generated package: its header with the C preamble that includes
// the program, the program handle and the call into an entry point, the types with their
// descriptors, the host's facilities, the exported functions, RunMain and the assurance
// document, and the import block that all of them need.
namespace vorpa::codegen::go {

// The import path of the support module that generated files import as `vorpa`.
inline constexpr std::string_view kSupportModulePath = "vorpa";

std::string write_go_package_file(const GoContext& context, std::string_view package);

// "{head} struct{}" alone, or "{head} struct {" with one line per field, the names padded to
// the longest, then "}".
void write_go_struct(SourceWriter& w, std::string_view head,
                     const std::vector<std::pair<std::string, std::string>>& fields);

// The layout fingerprint constant of declaration `index`, with its comment.
void write_go_fingerprint_const(SourceWriter& w, const GoContext& context, std::size_t index);

}  // namespace vorpa::codegen::go
