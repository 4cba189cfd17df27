#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/core/boundary.h"
#include "codegen/core/generator_options.h"
#include "codegen/core/name_scope.h"
#include "codegen/host/type_param_names.h"
#include "error/codegen_error.h"

// Every Swift name of one generated package, claimed before any text is written: types with
// their cases and fields, exported functions, facility protocols and installers, async
// handlers and dispatchers. Two Lean things that would share a Swift name stop the run with a
// message naming both.
namespace vorpa::codegen::swift {

struct SwiftConstructor {
    std::string case_name;                 // the enum case; backquoted when reserved
    std::vector<std::string> field_names;  // by field of the constructor
};

struct SwiftType {
    // Its own struct, class or enum name, or "{package}.{name}" for an extern type.
    std::string name;
    // The name whose `vorpaType` describes the type: the name itself, or "VorpaExtern{}".
    std::string descriptor_holder;
    std::vector<SwiftConstructor> constructors;  // by constructor; none for an extern type
};

struct SwiftFacility {
    std::string protocol;
    std::string installer;
    std::vector<std::string> operations;  // method names, by operation
};

struct SwiftAsyncFacility {
    std::string handler;
    std::string dispatcher;
    std::vector<std::string> operations;  // method names, by async operation
};

struct SwiftModel {
    std::vector<SwiftType> types;  // by position in the boundary's types
    std::vector<std::string> function_names;
    std::vector<SwiftFacility> facilities;
    std::vector<SwiftAsyncFacility> async_facilities;
    // Clear of every name of the module, so a type parameter never hides one of its types,
    // and in lower case of the descriptors' locals.
    host::TypeParamNames type_params;
};

// The names of the boundary's Swift API in the module, or the first refused claim.
std::expected<SwiftModel, error::CodegenError> build_swift_model(
    const Boundary& boundary, std::string_view module, const ExternTypeBindings& extern_types);

// The identifier of a field or parameter named `name` at `position`: camelCase, "x{position}"
// for a name without letters or digits, "_" after a name the generated code uses itself and
// after `self`, and backquotes around a reserved word.
std::string swift_param_name(std::string_view name, std::size_t position);

// The method name of a facility operation: the last dotted part of its declaration.
std::expected<std::string, error::CodegenError> swift_facility_operation_name(
    NameScope& scope, const BoundaryOperation& operation);

// The name without backquotes at its ends.
std::string_view without_backquotes(std::string_view name);

// The name as the label of an argument in a call or a pattern, where every keyword but `inout`
// is read as a label: backquotes there are warned of as needless.
std::string_view swift_argument_label(std::string_view name);

}  // namespace vorpa::codegen::swift
