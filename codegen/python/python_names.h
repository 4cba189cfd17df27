#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/core/generate_request.h"
#include "codegen/core/generator_options.h"
#include "codegen/host/type_param_names.h"
#include "error/codegen_error.h"

// Every name the Python module of a binding defines, made from Lean names before any text is
// written and claimed in scopes labelled "Python", so that two Lean things never share one
// Python name.
namespace vorpa::codegen::python {

struct PythonConstructor {
    std::string class_name;           // the constructor's frozen dataclass
    std::vector<std::string> fields;  // one per field of the constructor, in field order
};

struct PythonType {
    // The class of the type's values; for an extern type "{alias}.{name}" in another package.
    std::string class_name;
    std::string descriptor;        // the module function that gives the type's descriptor
    std::string descriptor_class;  // the module's vorpa_py.Type subclass for the type
    std::vector<PythonConstructor> constructors;  // empty for an extern type
};

struct PythonFacility {
    std::string protocol;   // the protocol class the host implements
    std::string installer;  // the module function that installs an implementation
    std::vector<std::string> operations;
};

struct PythonAsyncFacility {
    std::string handler;  // the protocol class of the handler an async export takes
    std::string perform;  // the dispatcher function
    std::vector<std::string> operations;
};

struct PythonNames {
    std::vector<PythonType> types;  // entry i describes boundary type i
    std::vector<std::string> functions;
    std::vector<PythonFacility> facilities;
    std::vector<PythonAsyncFacility> async_facilities;
    // Module-level names, so a type variable never hides a class of the module.
    host::TypeParamNames type_params;
};

// Package of extern types to the alias the module imports it under.
using ImportAliases = std::map<std::string, std::string, std::less<>>;

struct PythonNaming {
    PythonNames names;
    ImportAliases imports;
};

// Names everything; the first refused claim is the error.
std::expected<PythonNaming, error::CodegenError> build_python_names(
    const GenerateRequest& request, const ExternTypeBindings& extern_types);

// PascalCase of the words concatenated; "X" before a result that starts with "_"; escaped
// against Python's reserved names. No words give the empty text.
std::string python_class_name(std::span<const std::string> words);

// The Python name of a field or parameter at `position`: snake_case of the name, "x{position}"
// for a name without letters or digits, "_" after one that starts with "type_" (the form of
// type-parameter descriptors), otherwise escaped against Python's reserved names.
std::string python_field_name(std::string_view name, std::size_t position);

// The Python names of a parameter list, made unique: snake_case as fields are named, with "_"
// appended only on a real clash: a keyword, a name the generated body reaches (the support
// package, a descriptor function) or one that the signature holds besides (`own_names`: a
// method's `self`, an async function's `handler`).
std::vector<std::string> python_parameter_names(std::span<const std::string> lean_names,
                                                const PythonNames& names,
                                                std::span<const std::string_view> own_names = {});

}  // namespace vorpa::codegen::python
