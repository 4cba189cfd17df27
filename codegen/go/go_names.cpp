/*
 * Chooses every Go identifier the generated file uses. assign_go_names claims names in one shared
 * NameScope in a fixed order: first the file's fixed package-level names, then types, functions,
 * facilities and async facilities. A failed claim ends the assignment with that error. Constructor
 * fields and facility methods use scopes of their own, because Go keeps them apart from
 * package-level names. Import aliases and locals never fail. Aliases avoid a fixed list and each
 * other by adding a number, and locals avoid Go words and generated forms by adding underscores.
 */
#include "codegen/go/go_names.h"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

#include "codegen/c/c_syntax.h"
#include "codegen/core/ascii.h"
#include "codegen/core/function_names.h"
#include "codegen/core/name_scope.h"
#include "codegen/core/names.h"
#include "codegen/host/operation_names.h"
#include "error/try.h"

namespace vorpa::codegen::go {
namespace {

// Go's keywords and predeclared names, and the packages the file imports: no parameter takes
// one of them.
constexpr std::array<std::string_view, 60> kGoWords = {
    "break",       "case",    "chan",    "const",  "continue", "default", "defer",  "else",
    "fallthrough", "for",     "func",    "go",     "goto",     "if",      "import", "interface",
    "map",         "package", "range",   "return", "select",   "struct",  "switch", "type",
    "var",         "nil",     "true",    "false",  "iota",     "len",     "cap",    "make",
    "new",         "append",  "copy",    "delete", "panic",    "recover", "print",  "println",
    "string",      "int",     "bool",    "byte",   "rune",     "error",   "any",    "complex",
    "real",        "imag",    "close",   "min",    "max",      "clear",   "vorpa",  "big",
    "unsafe",      "sync",    "context", "C",
};

// The locals and parameters of the generated code: an import alias never takes one, while a
// function's own locals step aside for its parameters (go_local_clear_of).
constexpr std::array<std::string_view, 15> kGeneratedLocals = {
    "ctx", "op",     "handler", "w",      "r", "v", "x", "c",
    "err", "status", "out",     "result", "t", "h", "p",
};

// The package-level functions that a generated function body calls: a parameter of that name
// would hide them.
constexpr std::array<std::string_view, 3> kBodyCallees = {"program", "call", "ready"};

// Names an import alias must not take: the file's own imports and package-level names, and
// the locals of its bodies that could stand before an alias's descriptor.
constexpr std::array<std::string_view, 18> kTakenImportNames = {
    "vorpa",       "big",           "sync",  "unsafe",    "utf8", "C",      "program", "call",
    "programOnce", "loadedProgram", "ready", "assurance", "res",  "answer", "o",       "a",
    "i",           "argv",
};

bool is_go_word(std::string_view name) {
    return std::find(kGoWords.begin(), kGoWords.end(), name) != kGoWords.end();
}

// Used only for import aliases: Go words plus the generated locals.
bool is_reserved(std::string_view name) {
    return is_go_word(name) || std::find(kGeneratedLocals.begin(), kGeneratedLocals.end(), name) !=
                                   kGeneratedLocals.end();
}

// The locals a0, a1, ... and f0, f1, ... of facility registrations and decoders.
bool is_numbered_local(std::string_view name) {
    // Matches "a0" and "f12". It does not match "a" or "ab"; "a" is kept out of aliases by
    // kTakenImportNames instead.
    return name.size() > 1 && (name[0] == 'a' || name[0] == 'f') &&
           std::all_of(name.begin() + 1, name.end(), is_ascii_digit);
}

// Takes the last path element, passes it through lower_ident_chars and trims leading and trailing
// underscores. It then adds "pkg" in front if the result is empty or starts with a digit, and adds
// `_` if the result is reserved or a numbered local. For example "2d" becomes "pkg2d" and "a1"
// becomes "a1_".
std::string import_alias(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::string alias = lower_ident_chars(last);
    // An element made only of underscores trims to "", which then becomes "pkg".
    const std::size_t start = alias.find_first_not_of('_');
    alias = start == std::string::npos
                ? ""
                : alias.substr(start, alias.find_last_not_of('_') - start + 1);
    if (alias.empty() || is_ascii_digit(alias.front())) alias = "pkg" + alias;
    // One underscore is enough: no reserved word ends in `_`, and "a1_" no longer fits the digit
    // test.
    if (is_reserved(alias) || is_numbered_local(alias)) alias += '_';
    return alias;
}

// Keeps only success or failure; callers that need the claimed name call scope.claim directly.
std::expected<void, error::CodegenError> claim(NameScope& scope, std::string name,
                                               std::string owner) {
    VORPA_TRY(scope.claim(std::move(name), std::move(owner)));
    return {};
}

// The field names of one constructor, claimed in a scope of their own.
std::expected<std::vector<std::string>, error::CodegenError> field_names(const wire::Ctor& ctor) {
    // Each constructor gets a fresh scope, so two constructors may share a field name, but a
    // repeated name within one constructor fails.
    NameScope scope("Go");
    std::vector<std::string> names;
    names.reserve(ctor.fields.size());
    for (std::size_t k = 0; k < ctor.fields.size(); ++k) {
        const wire::Field& field = ctor.fields[k];
        // Exported, so that a host can set and read it.
        std::string name = upper_first_letter(pascal_case(field.name));
        // A name that is empty or all underscores becomes "F" plus its position, so a third such
        // field becomes "F2". A leading `_` gets "F" in front, because Go exports only names that
        // start with a capital.
        if (name.find_first_not_of('_') == std::string::npos) {
            name = fmt::format("F{}", k);
        } else if (name.front() == '_') {
            name = "F" + name;
        }
        VORPA_TRY_ASSIGN(claimed, scope.claim(std::move(name), fmt::format("field {} of {}",
                                                                           field.name, ctor.name)));
        names.push_back(std::move(claimed));
    }
    return names;
}

// The type name and its "Type" and "Fingerprint" names are claimed in the shared scope. A lone
// constructor reuses the type name, which is already claimed. Each constructor of several gets the
// base followed by the Pascal form of the last component of its name, and that name is claimed.
std::expected<GoTypeNames, error::CodegenError> program_type_names(NameScope& scope,
                                                                   const std::string& base,
                                                                   const NamedType& named,
                                                                   const wire::TypeDecl& decl) {
    const std::string& lean = named.lean_name;
    GoTypeNames names;
    VORPA_TRY(claim(scope, base, fmt::format("type {}", lean)));
    VORPA_TRY(claim(scope, base + "Type", fmt::format("the descriptor of {}", lean)));
    VORPA_TRY(
        claim(scope, base + "Fingerprint", fmt::format("the layout fingerprint of {}", lean)));
    names.go_type = base;
    names.descriptor_function = base + "Type";
    names.descriptor_struct = camel_case(base) + "Descriptor";
    names.marker_method = "is" + base;
    names.fingerprint = base + "Fingerprint";
    for (const wire::Ctor& ctor : decl.ctors) {
        GoConstructorNames constructor;
        if (decl.ctors.size() == 1) {
            constructor.name = base;
        } else {
            const std::vector<std::string> components = lean_name_components(ctor.name);
            VORPA_TRY_ASSIGN(claimed, scope.claim(base + go_pascal_ident(components.back()),
                                                  fmt::format("constructor {}", ctor.name)));
            constructor.name = std::move(claimed);
        }
        VORPA_TRY_ASSIGN(fields, field_names(ctor));
        constructor.fields = std::move(fields);
        names.constructors.push_back(std::move(constructor));
    }
    return names;
}

std::expected<std::vector<GoTypeNames>, error::CodegenError> type_names(
    NameScope& scope, const Boundary& boundary, const ExternTypeBindings& extern_types,
    const GoImportAliases& aliases) {
    const std::vector<std::vector<std::string>> suffixes = lean_name_suffixes(boundary.types);
    std::vector<GoTypeNames> names;
    // Only positions present in both lists get names, so names.types[i] always matches
    // boundary.table.types[i].
    const std::size_t count = std::min(boundary.types.size(), boundary.table.types.size());
    for (std::size_t i = 0; i < count; ++i) {
        const NamedType& named = boundary.types[i];
        const std::string base = pascal_case_path(suffixes[i]);
        // An extern type claims only its "ext…Type" descriptor function. Its Go type is the
        // `alias.Name` of the other package, which this file does not declare.
        if (const auto bound = extern_types.find(i); bound != extern_types.end()) {
            GoTypeNames extern_names;
            VORPA_TRY_ASSIGN(claimed,
                             scope.claim("ext" + base + "Type",
                                         fmt::format("the descriptor of {}", named.lean_name)));
            extern_names.descriptor_function = std::move(claimed);
            extern_names.go_type =
                fmt::format("{}.{}", aliases.at(bound->second->package), bound->second->name);
            extern_names.descriptor_struct = "ext" + base + "Descriptor";
            names.push_back(std::move(extern_names));
            continue;
        }
        VORPA_TRY_ASSIGN(program_names,
                         program_type_names(scope, base, named, boundary.table.types[i]));
        names.push_back(std::move(program_names));
    }
    return names;
}

std::expected<std::vector<std::string>, error::CodegenError> function_names(
    NameScope& scope, const Boundary& boundary) {
    const std::vector<std::vector<std::string>> suffixes = lean_name_suffixes(boundary.functions);
    std::vector<std::string> names;
    for (std::size_t f = 0; f < boundary.functions.size(); ++f) {
        // The length of the type's suffix from lean_name_suffixes is passed along with the lean
        // name.
        VORPA_TRY_ASSIGN(
            name, go_function_name(scope, boundary.functions[f].lean_name, suffixes[f].size()));
        names.push_back(std::move(name));
    }
    return names;
}

std::expected<GoFacilityNames, error::CodegenError> facility_names(
    NameScope& scope, const BoundaryFacility& facility) {
    GoFacilityNames names;
    // The interface, its installer "Set…" and its holder "the…" are all claimed in the shared
    // scope. Method names only need to differ from one another.
    const std::string name = go_pascal_ident(c::identifier_stem(facility.id));
    VORPA_TRY(claim(scope, name, fmt::format("facility {}", facility.id)));
    VORPA_TRY(claim(scope, "Set" + name, fmt::format("the installer of facility {}", facility.id)));
    VORPA_TRY(
        claim(scope, "the" + name, fmt::format("the implementation of facility {}", facility.id)));
    names.interface_name = name;
    names.installer = "Set" + name;
    names.holder = "the" + name;
    NameScope methods("Go");
    for (const BoundaryOperation& operation : facility.operations) {
        VORPA_TRY_ASSIGN(method,
                         methods.claim(go_pascal_ident(c::short_name(operation.declaration)),
                                       fmt::format("operation {}", operation.declaration)));
        names.methods.push_back(std::move(method));
    }
    return names;
}

std::expected<GoAsyncFacilityNames, error::CodegenError> async_facility_names(
    NameScope& scope, const AsyncFacility& facility, const std::vector<GoTypeNames>& types) {
    // The handler and dispatcher names come from the Go name of the op type, so names.types must
    // already be filled. at() throws if op_type is out of range.
    const std::string& op_type = types.at(facility.op_type).go_type;
    GoAsyncFacilityNames names;
    VORPA_TRY_ASSIGN(handler,
                     scope.claim(op_type + "Handler",
                                 fmt::format("the handler of async facility {}", facility.id)));
    VORPA_TRY_ASSIGN(dispatcher,
                     scope.claim("perform" + op_type,
                                 fmt::format("the dispatcher of async facility {}", facility.id)));
    names.handler = std::move(handler);
    names.dispatcher = std::move(dispatcher);
    NameScope methods("Go");
    for (const AsyncOperation& operation : facility.operations) {
        VORPA_TRY_ASSIGN(method, host::go_operation_name(methods, operation.lean_name));
        names.methods.push_back(std::move(method));
    }
    return names;
}

}  // namespace

GoImportAliases go_import_aliases(const ExternTypeBindings& extern_types) {
    // The set drops duplicate paths and sorts them, so aliases are handed out in path order. For
    // example, if "a/time" and "b/time" both give "time", the first gets "time" and the second
    // "time2".
    std::set<std::string, std::less<>> packages;
    for (const auto& [position, extern_type] : extern_types)
        packages.insert(extern_type->package);
    std::set<std::string, std::less<>> taken(kTakenImportNames.begin(), kTakenImportNames.end());
    GoImportAliases aliases;
    for (const std::string& path : packages) {
        const std::string alias = import_alias(path);
        std::string candidate = alias;
        // The numbered candidates start at 2 and rise until one is free. Each chosen alias is then
        // taken, so later paths avoid it.
        for (int n = 2; taken.contains(candidate); ++n)
            candidate = fmt::format("{}{}", alias, n);
        taken.insert(candidate);
        aliases.emplace(path, std::move(candidate));
    }
    return aliases;
}

std::expected<GoNames, error::CodegenError> assign_go_names(const Boundary& boundary,
                                                            const ExternTypeBindings& extern_types,
                                                            const GoImportAliases& aliases) {
    NameScope scope("Go");
    // The file's own package-level names; a facility's holder "the…" never meets them.
    for (const std::string_view fixed :
         {"RunMain", "Assurance", "assuranceJSON", "ready", "program", "programOnce",
          "loadedProgram", "call", "assurance"}) {
        if (auto r = claim(scope, std::string(fixed), "a generated function"); !r)
            return std::unexpected(r.error());
    }
    GoNames names;
    VORPA_TRY_ASSIGN(types, type_names(scope, boundary, extern_types, aliases));
    names.types = std::move(types);
    VORPA_TRY_ASSIGN(functions, function_names(scope, boundary));
    names.functions = std::move(functions);
    for (const BoundaryFacility& facility : boundary.facilities) {
        VORPA_TRY_ASSIGN(facility_name, facility_names(scope, facility));
        names.facilities.push_back(std::move(facility_name));
    }
    for (const AsyncFacility& facility : boundary.async_facilities) {
        VORPA_TRY_ASSIGN(async_name, async_facility_names(scope, facility, names.types));
        names.async_facilities.push_back(std::move(async_name));
    }
    // Type parameter names avoid every claimed name, plus "C", the name cgo gives the C side.
    std::vector<std::string> taken = scope.names();
    taken.emplace_back("C");
    names.type_params = host::TypeParamNames(taken);
    return names;
}

std::string go_pascal_ident(std::string_view word) {
    const std::string components[] = {std::string(word)};
    return pascal_case_path(components);
}

// An empty or all-underscore name falls back to "x" plus its position, so position 3 gives "x3". A
// Go word, a called package function, or a "typeX" or "performX" form gets a trailing `_`. For
// example "type" becomes "type_" because it is a keyword, while "perform" alone is left as it is.
std::string go_local_name(std::string_view lean_name, std::size_t position) {
    std::string name = camel_case(lean_name);
    if (lean_name.empty() || name.find_first_not_of('_') == std::string::npos)
        name = fmt::format("x{}", position);
    const bool callee =
        std::find(kBodyCallees.begin(), kBodyCallees.end(), name) != kBodyCallees.end();
    // "typeX" is the form of type descriptors, "performX" of async dispatchers.
    const bool generated_form = (name.starts_with("type") && name.size() > 4) ||
                                (name.starts_with("perform") && name.size() > 7);
    if (is_go_word(name) || callee || generated_form) name += '_';
    return name;
}

// Adds underscores until the name matches no parameter. With "ctx" and parameters "ctx" and
// "ctx_", the result is "ctx__".
std::string go_local_clear_of(std::string_view local, std::span<const std::string> params) {
    std::string name(local);
    while (std::find(params.begin(), params.end(), name) != params.end())
        name += '_';
    return name;
}

// Each name keeps its position for the "x{k}" fallback. dedupe_names then settles names that came
// out equal.
std::vector<std::string> go_local_names(std::span<const std::string> lean_names) {
    std::vector<std::string> names;
    names.reserve(lean_names.size());
    for (std::size_t k = 0; k < lean_names.size(); ++k)
        names.push_back(go_local_name(lean_names[k], k));
    return dedupe_names(names);
}

}  // namespace vorpa::codegen::go
