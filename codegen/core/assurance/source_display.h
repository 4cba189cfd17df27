#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "driver/records/source.h"

// How generated code, `inspect` and metadata point to where a Lean declaration is written:
// workspace files under a root text the caller chooses (it may be empty), files of remote
// dependencies as "<package:NAME>/PATH" and the toolchain's as "<lean>/PATH".

namespace vorpa::codegen::assurance {

std::string source_display_path(const driver::SourceLocation& location, std::string_view root);

// The display path, followed by ":LINE:COLUMN" of the range's start when there is a range.
std::optional<std::string> source_display_location(const std::optional<driver::DeclSource>& source,
                                                   std::string_view root);

}  // namespace vorpa::codegen::assurance
