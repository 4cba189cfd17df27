#pragma once

#include <string>

#include "codegen/python/python_names.h"
#include "runtime/wire/returns.h"
#include "runtime/wire/type.h"

// The two Python renderings of a type expression: the expression of its vorpa_py descriptor,
// which writes and reads its values, and its type hint; and the descriptor of a result.
namespace vorpa::codegen::python {

// Where a descriptor expression stands: inside a method of a descriptor class, a type
// parameter is the instance's attribute ("self.type_a"); elsewhere it is a parameter ("type_a").
enum class DescriptorContext { Module, DescriptorClass };

std::string python_descriptor(const wire::Type& type, DescriptorContext context,
                              const PythonNames& names);

std::string python_type_hint(const wire::Type& type, const PythonNames& names);

// The type hint of an exported function's parameter: where the hint can widen without
// refusing what `python_type_hint` allows (not inside a list, whose hint is invariant), a
// ByteArray is any buffer and a FloatArray a sequence of floats or a buffer, as the argument
// takes them.
std::string python_argument_hint(const wire::Type& type, const PythonNames& names);

// The descriptor of a result description, in the module context.
std::string python_returns_descriptor(const wire::Returns& returns, const PythonNames& names);

}  // namespace vorpa::codegen::python
