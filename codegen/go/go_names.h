#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/core/boundary.h"
#include "codegen/core/generator_options.h"
#include "codegen/host/type_param_names.h"
#include "error/codegen_error.h"

// Every identifier of a generated Go package, chosen before any text is written: the aliases of
// the packages that provide extern types, the package-level names (all claimed in one scope
// labelled "Go", so that two Lean things never share a Go name), field and method names in
// scopes of their own, and the names of parameters.
namespace vorpa::codegen::go {

struct GoConstructorNames {
    std::string name;                 // the struct of the constructor's values
    std::vector<std::string> fields;  // one per field, in field order
};

struct GoTypeNames {
    std::string go_type;              // "Point", or "{alias}.{name}" for an extern type
    std::string descriptor_function;  // "PointType" ("extPointType" for an extern type)
    std::string descriptor_struct;    // "pointDescriptor" ("extPointDescriptor")
    std::string marker_method;        // "isPoint"; empty for an extern type
    std::vector<GoConstructorNames> constructors;  // empty for an extern type
    std::optional<std::string> fingerprint;        // "PointFingerprint"; none for an extern type
};

struct GoFacilityNames {
    std::string interface_name;
    std::string installer;  // "Set{interface}"
    std::string holder;     // "the{interface}"
    std::vector<std::string> methods;
};

struct GoAsyncFacilityNames {
    std::string handler;     // "{operation type}Handler"
    std::string dispatcher;  // "perform{operation type}"
    std::vector<std::string> methods;
};

struct GoNames {
    std::vector<GoTypeNames> types;  // entry i describes table declaration i
    std::vector<std::string> functions;
    std::vector<GoFacilityNames> facilities;
    std::vector<GoAsyncFacilityNames> async_facilities;
    // Clear of the file's names and of cgo's C, which a type parameter would hide.
    host::TypeParamNames type_params;
};

// Go import path of an extern type's package to the alias the file imports it under.
using GoImportAliases = std::map<std::string, std::string, std::less<>>;

// Aliases for the distinct packages of the extern types, in byte order of the path: the last
// path element as a lower-case identifier, kept clear of Go's reserved words and of the names
// the generated file uses, numbered from 2 on a repeat (maps/geo, maps/x/geo: geo, geo2).
GoImportAliases go_import_aliases(const ExternTypeBindings& extern_types);

// Names everything; the first refused claim is the error.
std::expected<GoNames, error::CodegenError> assign_go_names(const Boundary& boundary,
                                                            const ExternTypeBindings& extern_types,
                                                            const GoImportAliases& aliases);

// The PascalCase form of one word, with "X" before a form that starts with "_".
std::string go_pascal_ident(std::string_view word);

// The Go name of a parameter at `position`: camelCase of the Lean name ("x{position}" when it
// has no letters or digits), with "_" appended to a Go keyword or predeclared name, to an
// imported package's name, to a package-level function that bodies call, and to a longer name
// starting with "type" or "perform" (the forms of type descriptors and async dispatchers).
// The generated code's own locals give way to it instead (go_local_clear_of).
std::string go_local_name(std::string_view lean_name, std::size_t position);

// A local of generated code (w, err, ctx, ...) beside the parameters `params`: `local`, with
// "_" appended while a parameter has that name.
std::string go_local_clear_of(std::string_view local, std::span<const std::string> params);

// The Go names of a parameter list, made distinct.
std::vector<std::string> go_local_names(std::span<const std::string> lean_names);

}  // namespace vorpa::codegen::go
