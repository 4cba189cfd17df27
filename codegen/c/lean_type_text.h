#pragma once

#include <span>
#include <string>
#include <string_view>

#include "codegen/core/boundary.h"
#include "runtime/wire/type.h"

namespace vorpa::codegen::c {

// The Lean name of a type without payload (Nat to FloatArray); "(opaque)" for any other.
std::string_view simple_type_name(wire::TypeTag tag);

// The Lean-style text of a wire type for comments and messages: Option (List Nat),
// Nat → (Option Nat) → Bool. Inductive types are named from `types`; an index outside it
// reads "?".
std::string lean_type_text(std::span<const NamedType> types, const wire::Type& type);

}  // namespace vorpa::codegen::c
