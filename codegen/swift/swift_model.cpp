/*
 * Builds the Swift naming model by claiming every name in a single top scope in a fixed order: the
 * generated declarations, the module, the types, the functions, the facilities and then the async
 * facilities. Any clash returns that claim's error. Each type's cases, and each constructor's
 * fields, are claimed in their own scopes seeded with the layout's members. The model's lists are
 * pushed in boundary order, one entry per boundary item, which is what the writers' positional
 * lookups depend on. Type-parameter names are chosen last so that they avoid everything claimed
 * before them.
 */
#include "codegen/swift/swift_model.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "codegen/c/c_syntax.h"
#include "codegen/core/function_names.h"
#include "codegen/core/names.h"
#include "codegen/host/identifiers.h"
#include "codegen/host/operation_names.h"
#include "error/try.h"
#include "platform/panic.h"

namespace vorpa::codegen::swift {
namespace {

using Expected = std::expected<SwiftModel, error::CodegenError>;

// The names the generated file uses for its own locals and parameters: writer, reader, value,
// operation, facility implementation, program, async handler, and the functions that exported
// functions call (a parameter of that name would hide them); `entry`, which they called once,
// stays claimed, so that no generated name changes.
constexpr std::array<std::string_view, 10> kOwnNames = {
    "w", "r", "v", "op", "host", "impl", "program", "handler", "entry", "ready",
};

// Claimed before anything of the program, in this order.
constexpr std::array<std::string_view, 7> kGeneratedNames = {
    "runMain", "program", "entry", "ready", "installed", "assurance", "assuranceJSON",
};

// The members that a type's layout declares beside its fields and cases: every type's
// descriptor and fingerprint, and the storage of a recursive type's class.
constexpr std::array<std::string_view, 4> kLayoutMembers = {
    "vorpaType", "vorpaFingerprint", "vorpaFields", "vorpaCase"};

// A scope of a type's cases or of a constructor's fields, holding the layout's members.
NameScope member_scope() {
    // This panics only if `kLayoutMembers` itself repeats a name, because the scope is new.
    NameScope scope("Swift");
    for (const std::string_view member : kLayoutMembers) {
        if (!scope.claim(std::string(member), "a generated member"))
            panic("the layout's members repeat a name");
    }
    return scope;
}

// A case or field named as a member of the layout gets "_".
std::string clear_of_layout(std::string name) {
    // A field named vorpaType becomes vorpaType_, which the seeded scope still accepts. Other
    // clashes are left for the scope to report.
    if (std::find(kLayoutMembers.begin(), kLayoutMembers.end(), name) != kLayoutMembers.end())
        name += '_';
    return name;
}

std::expected<void, error::CodegenError> name_type(NameScope& top, const Boundary& boundary,
                                                   std::size_t position,
                                                   const std::vector<std::string>& suffix,
                                                   const ExternTypeBindings& extern_types,
                                                   SwiftModel& model) {
    const std::string& lean_name = boundary.types[position].lean_name;
    SwiftType type;
    // An extern type is written as package.name and gets no constructors. Only a holder named
    // VorpaExtern plus the identifier is claimed for its descriptor.
    if (const auto bound = extern_types.find(position); bound != extern_types.end()) {
        // Behind the prefix a reserved word needs no quotes.
        const std::string identifier = host::swift_type_identifier(suffix);
        VORPA_TRY_ASSIGN(holder,
                         top.claim(fmt::format("VorpaExtern{}", without_backquotes(identifier)),
                                   fmt::format("the descriptor of {}", lean_name)));
        type.name = fmt::format("{}.{}", bound->second->package, bound->second->name);
        type.descriptor_holder = std::move(holder);
        model.types.push_back(std::move(type));
        return {};
    }
    // For a non-extern type, the claimed name serves both as the Swift type and as the holder of
    // its descriptor.
    VORPA_TRY_ASSIGN(
        name, top.claim(host::swift_type_identifier(suffix), fmt::format("type {}", lean_name)));
    type.name = name;
    type.descriptor_holder = std::move(name);
    NameScope cases = member_scope();
    for (const wire::Ctor& ctor : boundary.table.types[position].ctors) {
        // A case is named after only the last component of the constructor's Lean name.
        const std::vector<std::string> word = {lean_name_components(ctor.name).back()};
        VORPA_TRY_ASSIGN(case_name,
                         cases.claim(clear_of_layout(host::swift_identifier(word)),
                                     fmt::format("constructor {}", ctor.name)));
        SwiftConstructor constructor{std::move(case_name), {}};
        NameScope fields = member_scope();
        for (std::size_t j = 0; j < ctor.fields.size(); ++j) {
            const std::string& field = ctor.fields[j].name;
            // Fields are named with their position, so an unnamed field at position 1 becomes x1.
            VORPA_TRY_ASSIGN(field_name,
                             fields.claim(clear_of_layout(swift_param_name(field, j)),
                                          fmt::format("field {} of {}", field, ctor.name)));
            constructor.field_names.push_back(std::move(field_name));
        }
        type.constructors.push_back(std::move(constructor));
    }
    model.types.push_back(std::move(type));
    return {};
}

std::expected<void, error::CodegenError> name_facilities(NameScope& top, const Boundary& boundary,
                                                         std::string_view module,
                                                         SwiftModel& model) {
    for (const BoundaryFacility& facility : boundary.facilities) {
        const std::string type =
            host::swift_type_identifier(std::vector{c::identifier_stem(facility.id)});
        // For type identifier T in module M, this claims MT as the protocol and setT as the
        // installer, both in the top scope.
        VORPA_TRY_ASSIGN(protocol, top.claim(fmt::format("{}{}", module, type),
                                             fmt::format("facility {}", facility.id)));
        VORPA_TRY_ASSIGN(
            installer,
            top.claim("set" + type, fmt::format("the installer of facility {}", facility.id)));
        SwiftFacility named{std::move(protocol), std::move(installer), {}};
        // Operation names have their own scope per facility, so two facilities may use the same
        // method name.
        NameScope operations("Swift");
        for (const BoundaryOperation& operation : facility.operations) {
            VORPA_TRY_ASSIGN(method, swift_facility_operation_name(operations, operation));
            named.operations.push_back(std::move(method));
        }
        model.facilities.push_back(std::move(named));
    }
    return {};
}

std::expected<void, error::CodegenError> name_async_facilities(NameScope& top,
                                                               const Boundary& boundary,
                                                               std::string_view module,
                                                               SwiftModel& model) {
    for (const AsyncFacility& facility : boundary.async_facilities) {
        // Async names come from the operation type's Swift name, so the types must be named first.
        // They are M plus the type plus Handler, and perform plus the type; the "perform" prefix
        // is why parameters starting with it get a suffix.
        const std::string op_type(without_backquotes(model.types.at(facility.op_type).name));
        VORPA_TRY_ASSIGN(handler,
                         top.claim(fmt::format("{}{}Handler", module, op_type),
                                   fmt::format("the handler of async facility {}", facility.id)));
        VORPA_TRY_ASSIGN(
            dispatcher, top.claim("perform" + op_type,
                                  fmt::format("the dispatcher of async facility {}", facility.id)));
        SwiftAsyncFacility named{std::move(handler), std::move(dispatcher), {}};
        NameScope operations("Swift");
        for (const AsyncOperation& operation : facility.operations) {
            VORPA_TRY_ASSIGN(method, host::swift_operation_name(operations, operation.lean_name));
            named.operations.push_back(std::move(method));
        }
        model.async_facilities.push_back(std::move(named));
    }
    return {};
}

}  // namespace

std::string swift_param_name(std::string_view name, std::size_t position) {
    std::string text = camel_case(name);
    // For example, an empty name at position 2, or "__", becomes x2.
    if (name.empty() || std::all_of(text.begin(), text.end(), [](char c) { return c == '_'; }))
        text = fmt::format("x{}", position);
    // `self` is Swift's own: in backquotes it is no local that every Swift parser reads. Async
    // dispatchers start with "perform": a parameter so named would hide the one its body calls.
    if (std::find(kOwnNames.begin(), kOwnNames.end(), text) != kOwnNames.end() || text == "self" ||
        text.starts_with("type") || (text.starts_with("perform") && text.size() > 7)) {
        return text + "_";
    }
    // Reserved words are returned in backquotes, and callers that need the bare word strip them
    // with `without_backquotes`.
    if (host::is_swift_reserved_word(text)) return "`" + text + "`";
    return text;
}

std::expected<std::string, error::CodegenError> swift_facility_operation_name(
    NameScope& scope, const BoundaryOperation& operation) {
    return scope.claim(host::swift_identifier(std::vector{c::short_name(operation.declaration)}),
                       fmt::format("operation {}", operation.declaration));
}

std::string_view without_backquotes(std::string_view name) {
    // Each end is stripped on its own, so a single leading or trailing backquote is removed too.
    if (name.starts_with('`')) name.remove_prefix(1);
    if (name.ends_with('`')) name.remove_suffix(1);
    return name;
}

std::string_view swift_argument_label(std::string_view name) {
    // Only `inout` keeps its backquotes as an argument label; every other name is used bare.
    return name == "`inout`" ? name : without_backquotes(name);
}

std::expected<SwiftModel, error::CodegenError> build_swift_model(
    const Boundary& boundary, std::string_view module, const ExternTypeBindings& extern_types) {
    NameScope top("Swift");
    // The generated declarations are claimed before anything of the program, so a program name
    // equal to one of them fails with that claim's error.
    for (const std::string_view name : kGeneratedNames) {
        if (auto claimed = top.claim(std::string(name), "a generated declaration"); !claimed)
            return std::unexpected(std::move(claimed.error()));
    }
    // The module's own name is claimed as well, so a type or function with the same name as the
    // module is refused.
    VORPA_TRY(top.claim(std::string(module), "a generated declaration"));

    SwiftModel model;
    const auto type_suffixes = lean_name_suffixes(boundary.types);
    for (std::size_t i = 0; i < boundary.types.size(); ++i) {
        VORPA_TRY(name_type(top, boundary, i, type_suffixes[i], extern_types, model));
    }

    const auto function_suffixes = lean_name_suffixes(boundary.functions);
    for (std::size_t i = 0; i < boundary.functions.size(); ++i) {
        // The length of each function's suffix is passed to `name_function`.
        VORPA_TRY_ASSIGN(
            name, top.name_function(boundary.functions[i].lean_name, function_suffixes[i].size(),
                                    host::swift_identifier));
        model.function_names.push_back(std::move(name));
    }

    VORPA_TRY(name_facilities(top, boundary, module, model));
    VORPA_TRY(name_async_facilities(top, boundary, module, model));
    // Descriptors take the lower-case names as parameters beside their locals w, v, r and c.
    std::vector<std::string> taken = top.names();
    taken.insert(taken.end(), {"W", "V", "R", "C"});
    model.type_params = host::TypeParamNames(taken);
    return model;
}

}  // namespace vorpa::codegen::swift
