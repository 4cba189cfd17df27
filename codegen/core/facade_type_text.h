#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "driver/records/facade.h"

// Facade types as Lean writes them, for messages, comments and the names derived from them.
namespace vorpa::codegen {

// "Nat" to "FloatArray".
std::string_view builtin_type_name(driver::FacadeType::Builtin builtin);

// A closed facade type as Lean writes it: IO Nat, Thunk String, List (Nat → Nat). None for a
// type that mentions a type parameter or an async program: one text then stands for many
// types.
std::optional<std::string> facade_type_text(const driver::FacadeType& type);

}  // namespace vorpa::codegen
