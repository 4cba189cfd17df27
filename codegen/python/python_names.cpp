/*
 * Builds every name the Python module of a binding defines, before any text is written.
 * `build_python_names` reserves "_" in the module scope and maps each extern package to an import
 * alias. It then runs the `Namer` steps in a fixed order: types, functions, facilities, async
 * facilities. The type-parameter names come last, built from every module-level name claimed. One
 * `NameScope` is shared across all steps for module-level names, while the fields of a constructor
 * and the operations of a facility each get a fresh scope, so they need only be unique within
 * their owner. The first refused claim ends the whole build as the error.
 */
#include "codegen/python/python_names.h"

#include <algorithm>

#include <fmt/format.h>

#include "codegen/c/c_syntax.h"
#include "codegen/core/function_names.h"
#include "codegen/core/name_scope.h"
#include "codegen/core/names.h"
#include "codegen/host/identifiers.h"
#include "codegen/host/member_lists.h"
#include "codegen/host/operation_names.h"
#include "error/try.h"
#include "platform/panic.h"

namespace vorpa::codegen::python {
namespace {

// The label of every scope made here, module-wide or per owner.
constexpr std::string_view kScope = "Python";

// State shared by the naming steps. `types` reads `result.imports`, so the aliases must be filled
// before it runs. `async_facilities` reads `result.names.types`, so it must run after `types`.
struct Namer {
    Namer(const GenerateRequest& request, const ExternTypeBindings& extern_types)
        : request(request), extern_types(extern_types) {}

    const GenerateRequest& request;
    const ExternTypeBindings& extern_types;
    NameScope module{std::string(kScope)};
    PythonNaming result;

    std::expected<void, error::CodegenError> types();
    std::expected<void, error::CodegenError> functions();
    std::expected<void, error::CodegenError> facilities();
    std::expected<void, error::CodegenError> async_facilities();
};

// A type with one constructor gives that constructor the type's own class name, which the type has
// already claimed. With several constructors, each one claims the class name followed by the
// PascalCase of the last component of its Lean name, in the module scope. For example,
// `Shape.circle` and `Shape.square` under "Shape" give "ShapeCircle" and "ShapeSquare".
std::expected<std::vector<PythonConstructor>, error::CodegenError> constructors(
    const wire::TypeDecl& declaration, const std::string& class_name, NameScope& module) {
    std::vector<PythonConstructor> out;
    for (const wire::Ctor& ctor : declaration.ctors) {
        PythonConstructor constructor;
        if (declaration.ctors.size() == 1) {
            constructor.class_name = class_name;
        } else {
            const std::string word = last_name_component(ctor.name);
            VORPA_TRY_ASSIGN(claimed,
                             module.claim(class_name + python_class_name(std::span(&word, 1)),
                                          fmt::format("constructor {}", ctor.name)));
            constructor.class_name = std::move(claimed);
        }
        // Fields are claimed in a scope of their own constructor. Two constructors may each have a
        // field `x`, but two fields of one constructor that map to the same name are an error.
        NameScope fields{std::string(kScope)};
        for (std::size_t j = 0; j < ctor.fields.size(); ++j) {
            const wire::Field& field = ctor.fields[j];
            VORPA_TRY_ASSIGN(claimed,
                             fields.claim(python_field_name(field.name, j),
                                          fmt::format("field {} of {}", field.name, ctor.name)));
            constructor.fields.push_back(std::move(claimed));
        }
        out.push_back(std::move(constructor));
    }
    return out;
}

// Only indices present in both `boundary.types` and the type table are named. Exactly one entry is
// pushed per index, extern or not, so `names.types[i]` stays aligned with boundary type i.
std::expected<void, error::CodegenError> Namer::types() {
    const Boundary& boundary = request.boundary;
    const auto suffixes = lean_name_suffixes(boundary.types);
    const std::size_t count = std::min(boundary.types.size(), boundary.table.types.size());
    for (std::size_t i = 0; i < count; ++i) {
        PythonType type;
        // An extern type takes its class from the other package under its import alias. Its
        // descriptor and descriptor class are built from the index and are not claimed, and it
        // gets no constructors.
        if (const auto bound = extern_types.find(i); bound != extern_types.end()) {
            type.class_name = fmt::format("{}.{}", result.imports.at(bound->second->package),
                                          bound->second->name);
            type.descriptor = fmt::format("_ext_type_{}", i);
            type.descriptor_class = fmt::format("_ExtType{}", i);
            result.names.types.push_back(std::move(type));
            continue;
        }
        const std::string& lean_name = boundary.types[i].lean_name;
        // The class name and the descriptor both come from the suffix that `lean_name_suffixes`
        // chose for type i. The descriptor is that suffix as an identifier with "_type" appended.
        VORPA_TRY_ASSIGN(class_name,
                         module.claim(python_class_name(suffixes[i]), "type " + lean_name));
        type.class_name = std::move(class_name);
        VORPA_TRY_ASSIGN(descriptor, module.claim(host::python_identifier(suffixes[i]) + "_type",
                                                  "the descriptor of " + lean_name));
        type.descriptor = std::move(descriptor);
        VORPA_TRY_ASSIGN(ctors, constructors(boundary.table.types[i], type.class_name, module));
        type.constructors = std::move(ctors);
        // This name is not claimed; it is derived from the claimed class name. For example,
        // "Point" gives "_PointType".
        type.descriptor_class = fmt::format("_{}Type", type.class_name);
        result.names.types.push_back(std::move(type));
    }
    return {};
}

// Each function is named from its Lean name and the length of its chosen suffix. The lambda tells
// `name_function` how to turn the kept components into a Python identifier.
std::expected<void, error::CodegenError> Namer::functions() {
    const std::vector<Function>& functions = request.boundary.functions;
    const auto suffixes = lean_name_suffixes(functions);
    const ComponentsIdentifier identifier = [](std::span<const std::string> components) {
        return host::python_identifier(components);
    };
    for (std::size_t i = 0; i < functions.size(); ++i) {
        VORPA_TRY_ASSIGN(
            name, module.name_function(functions[i].lean_name, suffixes[i].size(), identifier));
        result.names.functions.push_back(std::move(name));
    }
    return {};
}

// The protocol and the installer come from one stem of the facility id: PascalCase for the class,
// and "set_" plus the identifier form for the function. Operations are claimed in a fresh scope
// per facility.
std::expected<void, error::CodegenError> Namer::facilities() {
    for (const BoundaryFacility& facility : request.boundary.facilities) {
        const std::string word = c::identifier_stem(facility.id);
        PythonFacility names;
        VORPA_TRY_ASSIGN(protocol, module.claim(python_class_name(std::span(&word, 1)),
                                                "facility " + facility.id));
        names.protocol = std::move(protocol);
        VORPA_TRY_ASSIGN(installer,
                         module.claim("set_" + host::python_identifier(std::span(&word, 1)),
                                      "the installer of facility " + facility.id));
        names.installer = std::move(installer);
        NameScope operations{std::string(kScope)};
        for (const BoundaryOperation& operation : facility.operations) {
            VORPA_TRY_ASSIGN(
                name, host::python_facility_operation_name(operations, operation.declaration));
            names.operations.push_back(std::move(name));
        }
        result.names.facilities.push_back(std::move(names));
    }
    return {};
}

// The handler is named after the class of the facility's operation type with "Handler" appended,
// so type naming must already have filled `names.types`. The dispatcher name is built but not
// claimed.
std::expected<void, error::CodegenError> Namer::async_facilities() {
    for (const AsyncFacility& facility : request.boundary.async_facilities) {
        if (facility.op_type >= result.names.types.size())
            panic("an async facility's operation type is not a boundary type");
        const std::string& op_class = result.names.types[facility.op_type].class_name;
        PythonAsyncFacility names;
        VORPA_TRY_ASSIGN(handler, module.claim(op_class + "Handler",
                                               "the handler of async facility " + facility.id));
        names.handler = std::move(handler);
        names.perform = "_perform_" + host::python_identifier(std::span(&op_class, 1));
        NameScope operations{std::string(kScope)};
        for (const AsyncOperation& operation : facility.operations) {
            VORPA_TRY_ASSIGN(name, host::python_operation_name(operations, operation.lean_name));
            names.operations.push_back(std::move(name));
        }
        result.names.async_facilities.push_back(std::move(names));
    }
    return {};
}

}  // namespace

// No words give the empty text. A PascalCase result that begins with "_" gets "X" in front before
// escaping against reserved names.
std::string python_class_name(std::span<const std::string> words) {
    if (words.empty()) return "";
    std::string name;
    host::concat_pascal_case(words, name);
    if (name.starts_with('_')) name = "X" + name;
    return host::python_escape_identifier(name);
}

namespace {

// snake_case of a field's or parameter's name, "x{position}" for a name without letters or
// digits; one that starts with "type_" (the form of type-parameter descriptors) gets "_" and is
// final. Any other goes through `escape`.
template <typename Escape>
std::string member_name(std::string_view name, std::size_t position, Escape escape) {
    // If snake_case leaves nothing but underscores, or the name is empty, the position names the
    // member. For example, a field "_" at position 2 becomes "x2". A name beginning "type_" gets a
    // trailing "_" and skips `escape`, so it can never equal a type-parameter descriptor.
    std::string member = snake_case(name);
    if (name.empty() || member.find_first_not_of('_') == std::string::npos)
        return fmt::format("x{}", position);
    if (member.starts_with("type_")) return member + "_";
    return escape(std::move(member));
}

// What the body of a generated function reaches by a name that a parameter could take (snake
// case never starts with "_", so the module's own `_ready`, `_program` and dispatchers are safe).
constexpr std::string_view kSupportPackage = "vorpa_py";

}  // namespace

// Fields escape only against Python's reserved names; fields do not share the parameter clash
// rules.
std::string python_field_name(std::string_view name, std::size_t position) {
    return member_name(name, position, host::python_escape_identifier);
}

// A clash adds exactly one "_". Clashes are a keyword, "vorpa_py", a name in `own_names`, or any
// type's descriptor function. For example, parameter "point_type" becomes "point_type_" when a
// type's descriptor is "point_type". `dedupe_names` then makes the whole list unique.
std::vector<std::string> python_parameter_names(std::span<const std::string> lean_names,
                                                const PythonNames& names,
                                                std::span<const std::string_view> own_names) {
    const auto clashes = [&](const std::string& param) {
        return host::is_python_keyword(param) || param == kSupportPackage ||
               std::ranges::find(own_names, param) != own_names.end() ||
               std::ranges::any_of(names.types, [&param](const PythonType& type) {
                   return type.descriptor == param;
               });
    };
    std::vector<std::string> params;
    for (std::size_t i = 0; i < lean_names.size(); ++i) {
        params.push_back(member_name(lean_names[i], i, [&](std::string param) {
            if (clashes(param)) param += '_';
            return param;
        }));
    }
    return dedupe_names(params);
}

std::expected<PythonNaming, error::CodegenError> build_python_names(
    const GenerateRequest& request, const ExternTypeBindings& extern_types) {
    Namer namer(request, extern_types);
    // Reserved before any claim, so no step can take "_" as a name.
    namer.module.reserve("_");
    // A package can appear once per extern type bound to it. The list goes to
    // `extern_package_aliases` as it is.
    std::vector<std::string> packages;
    for (const auto& [position, extern_type] : extern_types)
        packages.push_back(extern_type->package);
    for (auto& [package, alias] : host::extern_package_aliases(packages, host::kPythonAliasPrefix))
        namer.result.imports.emplace(package, alias);
    VORPA_TRY(namer.types());
    VORPA_TRY(namer.functions());
    VORPA_TRY(namer.facilities());
    VORPA_TRY(namer.async_facilities());
    // Built last from every module-level name, so a type variable cannot reuse a class or function
    // name of the module.
    namer.result.names.type_params = host::TypeParamNames(namer.module.names());
    return std::move(namer.result);
}

}  // namespace vorpa::codegen::python
