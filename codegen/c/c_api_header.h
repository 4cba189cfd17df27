#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/core/boundary.h"
#include "codegen/core/generate_request.h"
#include "codegen/core/generator_options.h"
#include "codegen/core/name_scope.h"
#include "error/codegen_error.h"

// The C host API of one compiled program: typed C functions over vorpa.h's C value API, a
// function per export, type functions, constructors and accessors per boundary type,
// installers for facility operations, the initializer, `main` and the assurance document.
namespace vorpa::codegen::c {

struct CApiConstructor {
    std::string function;                // makes the value, taking ownership of the fields
    std::string tag;                     // the macro holding the constructor's position
    std::vector<std::string> accessors;  // one per field
    std::vector<std::string> params;     // the constructor function's parameter per field
};

struct CApiType {
    std::string function;     // the type's vorpa_type, given one per type parameter
    std::string fingerprint;  // the macro holding the layout fingerprint
    std::vector<CApiConstructor> constructors;
};

// Every C name of one host API, claimed in one scope before any text is written.
struct CApiNames {
    std::vector<CApiType> types;                       // by boundary type position
    std::vector<std::string> functions;                // by boundary function
    std::vector<std::vector<std::string>> facilities;  // installers, by facility and operation
    std::string initialize;
    std::string assurance_json;
    std::optional<std::string> run_main;
};

// The names of the request's host API, or the first refused claim.
std::expected<CApiNames, error::CodegenError> c_api_names(const GenerateRequest& request);

// Names the exported functions one after the other in `scope`; the first refused name ends it.
std::expected<std::vector<std::string>, error::CodegenError> c_function_name_step(
    NameScope& scope, const Boundary& boundary);

// The text with ASCII letters upper-cased: macro names and CMake variables (UPPER(id)).
std::string ascii_upper(std::string_view text);

// A C identifier for a field or parameter named `name` at `position`: never empty, never a
// C or C++ keyword and never a name the generated code uses itself.
std::string c_identifier(std::string_view name, std::size_t position);

// " The program's claims assume, ..." for a facility whose assurance record lists
// assumptions, else empty. Callers append it to a sentence ending in a period.
std::string facility_assumption_doc(const GenerateRequest& request, std::string_view lean_name);

// "vorpa_type *name(const vorpa_type *t0, ...)" without the semicolon.
std::string c_api_type_prototype(std::string_view name, std::size_t type_params);

// "int32_t name(type parameters, values, result or step, error)" without the semicolon.
std::string c_api_function_prototype(std::string_view name, const Function& function);

// The generated-file comment line naming the runtime, Lean and the program.
std::string c_api_banner(const GenerateRequest& request);

struct CApiTexts {
    std::string header;  // include/<id>.h
    std::string source;  // src/<id>.c
};

// Names the request's host API and writes both its files, or gives the first refused name.
// The extern types are those `check_extern_types` bound; only the source reads them.
std::expected<CApiTexts, error::CodegenError> write_c_api_header(
    const GenerateRequest& request, const ExternTypeBindings& extern_types);

// The text of include/<id>.h for the names.
std::string c_api_header_text(const GenerateRequest& request, const CApiNames& names);

}  // namespace vorpa::codegen::c
