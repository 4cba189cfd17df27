#pragma once

#include <span>
#include <vector>

#include "runtime/wire/type_table.h"

// Which declared types a Python descriptor must write and read without recursion on Python's
// stack: those whose values can hold values of themselves, so they nest without bound.
namespace vorpa::codegen::python {

// Per declaration of the type table: whether it reaches itself through the types of its
// fields (inside options, lists, arrays, pairs, Excepts and type arguments; a function value
// holds no nested data).
std::vector<bool> nesting_declarations(std::span<const wire::TypeDecl> declarations);

}  // namespace vorpa::codegen::python
