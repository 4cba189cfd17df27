#pragma once

#include <string_view>

#include "codegen/core/generator.h"

namespace vorpa::codegen {

// The built-in generator of a language name (c, go, python, swift, ts), compared byte for
// byte; nothing for any other name, rust included: the caller then looks for a plug-in.
const Generator* find_generator(std::string_view language);

}  // namespace vorpa::codegen
