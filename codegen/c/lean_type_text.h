#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/core/boundary.h"
#include "runtime/wire/type.h"

namespace vorpa::codegen::c {

// The Lean name of a type without payload (Nat to FloatArray); "(opaque)" for any other.
std::string_view simple_type_name(wire::TypeTag tag);

// The Lean-style text of a wire type for comments and messages: Option (List Nat),
// Nat → (Option Nat) → Bool. Inductive types are named from `types`; an index outside it
// reads "?".
std::string lean_type_text(std::span<const NamedType> types, const wire::Type& type);

// The Lean types of handle places as the runtime takes them, one text each ("" for none);
// empty when none is known, and the program then passes no list.
std::vector<std::string> held_lean_types(const std::vector<const wire::Type*>& places);

}  // namespace vorpa::codegen::c
