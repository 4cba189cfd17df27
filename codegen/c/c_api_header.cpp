#include "codegen/c/c_api_header.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

#include "codegen/c/c_api_source.h"
#include "codegen/c/c_syntax.h"
#include "codegen/c/lean_type_text.h"
#include "codegen/core/function_names.h"
#include "codegen/core/names.h"
#include "codegen/core/source_writer.h"
#include "error/try.h"

namespace vorpa::codegen::c {
namespace {

// The reserved words of C and C++ and three standard-library names.
constexpr std::array<std::string_view, 106> kKeywords = {
    "alignas",
    "alignof",
    "and",
    "and_eq",
    "asm",
    "auto",
    "bitand",
    "bitor",
    "bool",
    "break",
    "case",
    "catch",
    "char",
    "char16_t",
    "char32_t",
    "char8_t",
    "class",
    "compl",
    "concept",
    "const",
    "const_cast",
    "consteval",
    "constexpr",
    "constinit",
    "continue",
    "co_await",
    "co_return",
    "co_yield",
    "decltype",
    "default",
    "delete",
    "do",
    "double",
    "dynamic_cast",
    "else",
    "enum",
    "explicit",
    "export",
    "extern",
    "false",
    "float",
    "for",
    "friend",
    "goto",
    "if",
    "inline",
    "int",
    "long",
    "mutable",
    "namespace",
    "new",
    "noexcept",
    "not",
    "not_eq",
    "nullptr",
    "operator",
    "or",
    "or_eq",
    "private",
    "protected",
    "public",
    "register",
    "reinterpret_cast",
    "requires",
    "restrict",
    "return",
    "short",
    "signed",
    "sizeof",
    "static",
    "static_assert",
    "static_cast",
    "struct",
    "switch",
    "template",
    "this",
    "thread_local",
    "throw",
    "true",
    "try",
    "typedef",
    "typeid",
    "typename",
    "union",
    "unsigned",
    "using",
    "virtual",
    "void",
    "volatile",
    "wchar_t",
    "while",
    "xor",
    "xor_eq",
    "_Alignas",
    "_Alignof",
    "_Atomic",
    "_Bool",
    "_Complex",
    "_Generic",
    "_Imaginary",
    "_Noreturn",
    "_Static_assert",
    "_Thread_local",
    "NULL",
    "errno",
    "assert",
};

// Names the generated source declares itself, so a field or parameter cannot shadow them.
constexpr std::array<std::string_view, 9> kSourceNames = {
    "v", "f", "ctx", "args", "drop", "types", "error", "fields", "result",
};

bool is_type_variable_name(std::string_view base) {
    return base.size() >= 2 && base[0] == 't' &&
           std::all_of(base.begin() + 1, base.end(),
                       [](char ch) { return ch >= '0' && ch <= '9'; });
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    return fmt::format("{}", fmt::join(parts, separator));
}

std::vector<std::string> identifiers(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    out.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        out.push_back(c_identifier(names[i], i));
    return dedupe_names(out);
}

// A type's own names end in "_type" and "_FINGERPRINT": a constructor or the field of a
// one-constructor type named so takes a trailing "_" to keep out of their way.
std::string member_suffix(std::string name) {
    if (name == "type" || name == "fingerprint") name.push_back('_');
    return name;
}

std::expected<CApiType, error::CodegenError> name_type(NameScope& scope, std::string_view id,
                                                       const NamedType& type,
                                                       const wire::TypeDecl& declaration,
                                                       const std::string& t) {
    CApiType names;
    VORPA_TRY_ASSIGN(function,
                     scope.claim(fmt::format("{}_{}_type", id, t), "type " + type.lean_name));
    names.function = function;
    VORPA_TRY_ASSIGN(fingerprint,
                     scope.claim(ascii_upper(fmt::format("{}_{}", id, t)) + "_FINGERPRINT",
                                 "the layout fingerprint of " + type.lean_name));
    names.fingerprint = fingerprint;

    const bool one_constructor = declaration.ctors.size() == 1;
    for (const wire::Ctor& ctor : declaration.ctors) {
        const std::vector<std::string> components = lean_name_components(ctor.name);
        const std::string c =
            member_suffix(snake_case(components.empty() ? "" : components.back()));
        const std::string owner = "constructor " + ctor.name;
        CApiConstructor constructor;
        VORPA_TRY_ASSIGN(made, scope.claim(fmt::format("{}_{}_{}", id, t, c), owner));
        constructor.function = made;
        VORPA_TRY_ASSIGN(tag, scope.claim(fmt::format("{}_{}_{}", ascii_upper(id), ascii_upper(t),
                                                      ascii_upper(c)),
                                          owner));
        constructor.tag = tag;
        std::vector<std::string> field_names;
        for (std::size_t k = 0; k < ctor.fields.size(); ++k) {
            const wire::Field& field = ctor.fields[k];
            const std::string f = c_identifier(field.name, k);
            VORPA_TRY_ASSIGN(
                accessor,
                scope.claim(one_constructor ? fmt::format("{}_{}_{}", id, t, member_suffix(f))
                                            : fmt::format("{}_{}_{}_{}", id, t, c, f),
                            fmt::format("field {} of {}", field.name, ctor.name)));
            constructor.accessors.push_back(accessor);
            field_names.push_back(field.name);
        }
        constructor.params = identifiers(field_names);
        names.constructors.push_back(std::move(constructor));
    }
    return names;
}

std::string_view returns_doc(wire::ReturnsKind kind) {
    switch (kind) {
        case wire::ReturnsKind::Io:
            return "Returns VORPA_OK with the result, VORPA_FAILED with the IO error, or "
                   "VORPA_MALFORMED if the arguments do not match.";
        case wire::ReturnsKind::Eio:
            return "Returns VORPA_OK with the result, VORPA_FAILED with the error value, or "
                   "VORPA_MALFORMED if the arguments do not match.";
        case wire::ReturnsKind::Async:
            return "An async program. Returns VORPA_OK with its first step (answer an operation "
                   "with vorpa_resume, give the program up with vorpa_async_cancel), or "
                   "VORPA_MALFORMED if the arguments do not match.";
        default:
            return "Returns VORPA_OK with the result, or VORPA_MALFORMED if the arguments do "
                   "not match.";
    }
}

}  // namespace

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return out;
}

std::string c_identifier(std::string_view name, std::size_t position) {
    const std::string s = snake_case(name);
    std::string base;
    if (name.empty() || s.find_first_not_of('_') == std::string::npos) {
        base = fmt::format("x{}", position);
    } else {
        base = c_program_identifier(s);
    }
    const bool reserved =
        std::find(kSourceNames.begin(), kSourceNames.end(), base) != kSourceNames.end() ||
        is_type_variable_name(base) ||
        std::find(kKeywords.begin(), kKeywords.end(), base) != kKeywords.end();
    if (reserved) base.push_back('_');
    return base;
}

std::expected<std::vector<std::string>, error::CodegenError> c_function_name_step(
    NameScope& scope, const Boundary& boundary) {
    const std::vector<std::vector<std::string>> suffixes = lean_name_suffixes(boundary.functions);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < boundary.functions.size(); ++i) {
        VORPA_TRY_ASSIGN(name, c_function_name(scope, boundary.functions[i].lean_name,
                                               suffixes[i].size(), boundary.id));
        names.push_back(std::move(name));
    }
    return names;
}

std::expected<CApiNames, error::CodegenError> c_api_names(const GenerateRequest& request) {
    const Boundary& boundary = request.boundary;
    const std::string& id = boundary.id;
    NameScope scope("C");
    scope.reserve(id + "__");
    CApiNames names;

    const std::vector<std::vector<std::string>> suffixes = lean_name_suffixes(boundary.types);
    const std::size_t typed = std::min(boundary.types.size(), boundary.table.types.size());
    for (std::size_t i = 0; i < typed; ++i) {
        VORPA_TRY_ASSIGN(type, name_type(scope, id, boundary.types[i], boundary.table.types[i],
                                         c_api_name(suffixes[i])));
        names.types.push_back(std::move(type));
    }

    VORPA_TRY_ASSIGN(functions, c_function_name_step(scope, boundary));
    names.functions = std::move(functions);

    for (const BoundaryFacility& facility : boundary.facilities) {
        const std::string g = snake_case(identifier_stem(facility.id));
        std::vector<std::string> installers;
        for (const BoundaryOperation& operation : facility.operations) {
            VORPA_TRY_ASSIGN(installer,
                             scope.claim(fmt::format("{}_implement_{}_{}", id, g,
                                                     snake_case(short_name(operation.declaration))),
                                         fmt::format("operation {} of facility {}",
                                                     operation.declaration, facility.id)));
            installers.push_back(std::move(installer));
        }
        names.facilities.push_back(std::move(installers));
    }

    VORPA_TRY_ASSIGN(initialize, scope.claim(id + "_initialize", "the program's initializer"));
    names.initialize = initialize;
    if (boundary.run_main) {
        VORPA_TRY_ASSIGN(run_main, scope.claim(id + "_run_main", "the program's `main`"));
        names.run_main = run_main;
    }
    VORPA_TRY_ASSIGN(assurance,
                     scope.claim(id + "_assurance_json", "the program's assurance document"));
    names.assurance_json = assurance;
    return names;
}

std::string facility_assumption_doc(const GenerateRequest& request, std::string_view lean_name) {
    for (const assurance::Facility& facility : request.assurance.facilities) {
        if (facility.name != lean_name) continue;
        if (facility.assumptions.empty()) return "";
        return fmt::format(
            " The program's claims assume, and do not prove, that the host's implementation "
            "satisfies {}.",
            joined(facility.assumptions, ", "));
    }
    return "";
}

std::string c_api_type_prototype(std::string_view name, std::size_t type_params) {
    std::vector<std::string> params;
    for (std::size_t i = 0; i < type_params; ++i)
        params.push_back(fmt::format("const vorpa_type *t{}", i));
    return fmt::format("vorpa_type *{}({})", name, params.empty() ? "void" : joined(params, ", "));
}

std::string c_api_function_prototype(std::string_view name, const Function& function) {
    std::vector<std::string> params;
    for (std::size_t i = 0; i < function.type_params.size(); ++i)
        params.push_back(fmt::format("const vorpa_type *t{}", i));
    std::vector<std::string> value_names;
    for (const BoundaryParam& param : function.params)
        value_names.push_back(param.name);
    for (const std::string& value : identifiers(value_names))
        params.push_back("const vorpa_value *" + value);
    params.push_back(function.returns.kind == wire::ReturnsKind::Async ? "vorpa_step *step"
                                                                       : "vorpa_value **result");
    params.push_back("vorpa_error **error");
    return fmt::format("int32_t {}({})", name, joined(params, ", "));
}

std::string c_api_banner(const GenerateRequest& request) {
    return c_comment(fmt::format("Generated by vorpa {} from Lean {} for program {}. Do not edit.",
                                 request.runtime.version, request.program.lean_version,
                                 request.program.name));
}

std::string c_api_header_text(const GenerateRequest& request, const CApiNames& names) {
    const Boundary& boundary = request.boundary;
    const std::string guard = ascii_upper(boundary.id) + "_H";
    SourceWriter w;
    w.line(c_api_banner(request));
    w.line("#ifndef " + guard);
    w.line("#define " + guard);
    w.line("");
    w.line("#include \"vorpa.h\"");
    w.line("");
    w.line("#ifdef __cplusplus");
    w.line("extern \"C\" {");
    w.line("#endif");
    w.line("");
    w.line(c_comment("Initializes the program; every function initializes it on first use."));
    w.line("void " + names.initialize + "(void);");
    if (names.run_main) {
        w.line(
            c_comment("Runs the Lean program's `main` with `argc` UTF-8 arguments; returns "
                      "its exit code."));
        w.line("int32_t " + *names.run_main + "(size_t argc, const char *const *argv);");
    }
    w.line("");

    for (std::size_t i = 0; i < names.types.size(); ++i) {
        const NamedType& type = boundary.types[i];
        const wire::TypeDecl& declaration = boundary.table.types[i];
        const CApiType& api = names.types[i];
        w.line(c_comment(type.params.empty()
                             ? type.lean_name
                             : fmt::format("{} ({})", type.lean_name, joined(type.params, " "))));
        w.line(fmt::format("#define {} \"{}\"", api.fingerprint, type.fingerprint));
        w.line(c_api_type_prototype(api.function, type.params.size()) + ";");
        const std::size_t constructors =
            std::min(api.constructors.size(), declaration.ctors.size());
        for (std::size_t j = 0; j < constructors; ++j) {
            const CApiConstructor& constructor = api.constructors[j];
            const wire::Ctor& ctor = declaration.ctors[j];
            w.line(fmt::format("#define {} {}", constructor.tag, j));
            w.line(c_comment(ctor.name + "; takes ownership of the fields."));
            std::vector<std::string> params;
            for (const std::string& param : constructor.params)
                params.push_back("vorpa_value *" + param);
            w.line(fmt::format("vorpa_value *{}({});", constructor.function,
                               params.empty() ? "void" : joined(params, ", ")));
            const std::size_t fields = std::min(constructor.accessors.size(), ctor.fields.size());
            for (std::size_t k = 0; k < fields; ++k) {
                w.line(c_comment(
                    fmt::format("Field {} of {} (borrowed).", ctor.fields[k].name, ctor.name)));
                w.line(fmt::format("const vorpa_value *{}(const vorpa_value *v);",
                                   constructor.accessors[k]));
            }
        }
        w.line("");
    }

    for (std::size_t i = 0; i < names.functions.size(); ++i) {
        const Function& function = boundary.functions[i];
        w.line(c_comment(function.lean_name + " : " + function.lean_type));
        if (!function.type_params.empty())
            w.line(c_comment("Type arguments: " + joined(function.type_params, ", ") + "."));
        w.line(c_comment(returns_doc(function.returns.kind)));
        w.line(c_api_function_prototype(names.functions[i], function) + ";");
        w.line("");
    }

    for (std::size_t i = 0; i < names.facilities.size(); ++i) {
        const BoundaryFacility& facility = boundary.facilities[i];
        w.line(c_comment(fmt::format(
            "The facility {} ({}): the host implements every operation before the program "
            "initializes.{}",
            facility.id, facility.lean_name,
            facility_assumption_doc(request, facility.lean_name))));
        const std::size_t operations =
            std::min(names.facilities[i].size(), facility.operations.size());
        for (std::size_t k = 0; k < operations; ++k) {
            const BoundaryOperation& operation = facility.operations[k];
            w.line(c_comment(
                fmt::format("Implements the operation {} : {}; `f` may run on any "
                            "thread. Installing again replaces it, also while other threads call "
                            "it: the replaced `drop` runs once its running calls have finished.",
                            operation.declaration, operation.lean_type.value_or("unknown type"))));
            w.line(fmt::format("void {}(vorpa_function f, void *ctx, vorpa_drop drop);",
                               names.facilities[i][k]));
        }
        w.line("");
    }

    for (const AsyncFacility& facility : boundary.async_facilities) {
        const std::string op_type = facility.op_type < boundary.types.size()
                                        ? boundary.types[facility.op_type].lean_name
                                        : std::string("?");
        w.line(c_comment(fmt::format(
            "The async facility {} ({}): an async export asks the host to perform a {}, the "
            "step's value, and is resumed with the answer.{}",
            facility.id, facility.lean_name, op_type,
            facility_assumption_doc(request, facility.lean_name))));
        for (const AsyncOperation& operation : facility.operations) {
            w.line(c_comment(fmt::format("{} is answered with a {}.", operation.lean_name,
                                         lean_type_text(boundary.types, operation.answer))));
        }
        w.line("");
    }

    w.line(
        c_comment("The program's assurance document (assurance.json): its claims, trust "
                  "and assumptions."));
    w.line("const char *" + names.assurance_json + "(void);");
    w.line("");
    w.line("#ifdef __cplusplus");
    w.line("}");
    w.line("#endif");
    w.line("");
    w.line("#endif /* " + guard + " */");
    return std::move(w.out);
}

std::expected<CApiTexts, error::CodegenError> write_c_api_header(
    const GenerateRequest& request, const ExternTypeBindings& extern_types) {
    VORPA_TRY_ASSIGN(names, c_api_names(request));
    return CApiTexts{c_api_header_text(request, names),
                     write_c_api_source(request, names, extern_types)};
}

}  // namespace vorpa::codegen::c
