#pragma once

#include <string>
#include <string_view>

// Sentences that every host binding writes, each in its own syntax around them.
namespace vorpa::codegen::host {

// What a binding says when the package providing one of its extern types was generated for
// another layout of the Lean type.
std::string layout_mismatch_message(std::string_view lean_type, std::string_view package);

// The documentation of an opaque type's class. `lean_type` comes as the binding's
// documentation already holds it safely.
std::string held_by_handle_doc(std::string_view lean_type);

}  // namespace vorpa::codegen::host
