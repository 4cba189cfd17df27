#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/core/boundary.h"
#include "codegen/core/generate_request.h"
#include "codegen/host/type_param_names.h"
#include "error/codegen_error.h"
#include "runtime/wire/returns.h"
#include "runtime/wire/type.h"
#include "runtime/wire/type_table.h"

// The TypeScript binding model: every name that index.js and index.d.ts use, claimed in the
// binding's name scopes, and the four mappings from boundary types to TypeScript types and
// to the support package's runtime descriptors.
namespace vorpa::codegen::ts {

// The support package's error classes, which the binding exports as well, so that a host
// catches them by importing the generated package alone.
inline constexpr std::string_view kErrorClasses[] = {
    "LeanEIOError",        "LeanError",           "LeanIOError", "MalformedError",
    "MissingFacilityError", "ProgramStoppedError"};

struct TsConstructor {
    std::string tag;                  // the constructor's name in the binding: `kind`'s value
    std::vector<std::string> fields;  // one property per field
};

struct TsType {
    std::string name;        // class or interface name; "ext0.Name" for an extern type
    std::string descriptor;  // the function that returns the type's descriptor
    std::vector<TsConstructor> constructors;  // empty for an extern type
};

struct TsFacility {
    std::string property;                 // on the host's facilities object
    std::string interface;                // that the host implements
    std::vector<std::string> operations;  // one method per operation
};

struct TsAsyncFacility {
    std::string handler;     // the interface that the host implements
    std::string dispatcher;  // the function that asks the handler
    std::vector<std::string> operations;
};

struct TsModel {
    std::string class_name;
    std::vector<TsType> types;  // position i is the table's declaration i
    std::vector<std::string> function_names;
    std::vector<TsFacility> facilities;
    std::vector<TsAsyncFacility> async_facilities;
    // Clear of the module's names, of the support package's import L, and in lower case of
    // the descriptors' locals.
    host::TypeParamNames type_params;
};

// Position in the boundary's `types` to the extern type that stands for it.
using TsExternTypes = std::map<std::size_t, ExternType>;
// Package name to its import alias ("ext0", ...).
using TsImportAliases = std::map<std::string, std::string, std::less<>>;

std::expected<TsModel, error::CodegenError> build_ts_model(const Boundary& boundary,
                                                           const std::string& class_name,
                                                           const TsExternTypes& extern_types,
                                                           const TsImportAliases& aliases);

// Whether a value of the type can hold a Lean value by handle (a closure or an opaque value).
bool holds_handles(const wire::TypeTable& table, const wire::Type& type,
                   std::set<std::uint32_t>& visited);

// The TypeScript type of a wire type.
std::string ts_type(const TsModel& model, const wire::Type& type);
// The return type of a method: void for Unit, a Promise for an async program.
std::string ts_return_type(const TsModel& model, const wire::Returns& returns);
// The support package's descriptor of a wire type. With `signature` a type parameter is the
// function's "typeA"; without, a descriptor function's own parameter "a".
std::string ts_descriptor(const TsModel& model, const wire::Type& type, bool signature);
// The descriptor of what a call gives back: L.value, L.io, L.eio or L.asyncProgram.
std::string ts_result_descriptor(const TsModel& model, const wire::Returns& returns);

// The model's type at a position of the table; a position outside it breaks the boundary's
// invariant and panics.
const TsType& model_type(const TsModel& model, std::uint32_t index);

// The position of the async facility whose operation type an async export's result names;
// the boundary has one for every async export, else it panics.
std::size_t async_facility_position(const Boundary& boundary, std::uint32_t op_type);

}  // namespace vorpa::codegen::ts
