#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "driver/records/response.h"

// Where each declaration of a program comes from, as the comments of generated code show it.
namespace vorpa::codegen {

// A declaration's source: its display path and, when known, its start.
struct SourceLocationText {
    std::string path;
    std::optional<error::Position> start;
};

// By declaration name.
using SourceTable = std::map<std::string, SourceLocationText, std::less<>>;

// The worker's source entries, their paths shown against the project root `display_root`.
SourceTable source_table(const driver::Success& success, std::string_view display_root);

// "{path}:{line}:{column}", the path alone without a position, nothing without an entry.
std::optional<std::string> declaration_source_text(const SourceTable& sources,
                                                   std::string_view name);

}  // namespace vorpa::codegen
