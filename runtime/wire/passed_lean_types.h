#pragma once

// What a polymorphic call gives back holds the Lean types of what it was given. A type argument
// that names an opaque type without its instance (a C host's Thunk) reads the handles of the
// result with no Lean type, and a handle of no Lean type passes everywhere: a Thunk String
// passed through `rebox` would come back able to pass as a Thunk Nat. Lean code cannot make a
// value of a type parameter, so a handle it returns at one names an object that an argument's
// handle named: that handle's Lean type is the returned one's.

#include <cstddef>

#include "runtime/wire/host_value.h"

namespace vorpa::wire {

// Gives each handle in `result` that holds no Lean type the one of an argument's handle to the
// same object, where one of `args` holds it.
void keep_passed_lean_types(Value& result, const Value* const* args, size_t n_args);

}  // namespace vorpa::wire
