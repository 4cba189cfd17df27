#pragma once

#include <string>
#include <string_view>

#include "bir/program.h"

namespace vorpa::cli {

// The end of a "not found" message for a declaration name: "; did you mean `Geo.area`?" with
// the program's declarations whose name ends in "." and `given` (a name given without its
// namespaces), up to five, else the one a typing slip away, else nothing. Compiler auxiliaries
// (whose origin is another declaration) are left out.
std::string declaration_suggestion(std::string_view given, const bir::Program& program);

}  // namespace vorpa::cli
