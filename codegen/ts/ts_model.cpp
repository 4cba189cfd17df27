/*
 * Builds the naming model for generated TypeScript bindings, then renders wire types as TypeScript
 * type text and as runtime descriptor expressions. build_ts_model claims every top-level
 * identifier in one shared NameScope: reserved declarations, error classes, type classes,
 * descriptors, facility interfaces and async handlers. A clash surfaces as a returned error rather
 * than a silent rename. Methods, constructor tags, field properties and operations each get a
 * fresh scope of their own. Types must be named before async facilities, which look them up by
 * index, and type-parameter names are chosen last so they avoid everything the top scope holds.
 */
#include "codegen/ts/ts_model.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "codegen/c/c_syntax.h"
#include "codegen/core/function_names.h"
#include "codegen/core/name_scope.h"
#include "codegen/core/names.h"
#include "codegen/core/text_forms.h"
#include "codegen/host/identifiers.h"
#include "codegen/host/member_lists.h"
#include "codegen/host/operation_names.h"
#include "codegen/host/type_param_names.h"
#include "codegen/ts/ts_names.h"
#include "error/try.h"
#include "platform/panic.h"

namespace vorpa::codegen::ts {
namespace {

// The label every NameScope in this file is constructed with.
constexpr std::string_view kScope = "TypeScript";

using Claimed = std::expected<std::string, error::CodegenError>;

// Strips every trailing underscore, so "type__" becomes "type" and "___" becomes the empty string.
std::string without_trailing_underscores(std::string text) {
    while (text.ends_with('_'))
        text.pop_back();
    return text;
}

// The names of one named type: the class and descriptor, its constructors' tags and their
// fields' properties.
std::expected<TsType, error::CodegenError> name_type(NameScope& top, const NamedType& named,
                                                     const wire::TypeDecl& declaration,
                                                     const std::vector<std::string>& suffix) {
    TsType type;
    VORPA_TRY_ASSIGN(
        name, top.claim(ts_type_identifier(suffix), fmt::format("type {}", named.lean_name)));
    type.name = std::move(name);
    // The descriptor is claimed in the shared top scope as "<Identifier>Type", so it can clash
    // with another type's class name and fail the whole build.
    VORPA_TRY_ASSIGN(descriptor, top.claim(fmt::format("{}Type", host::ts_identifier(suffix)),
                                           fmt::format("the descriptor of {}", named.lean_name)));
    type.descriptor = std::move(descriptor);
    // A fresh scope per type: two types may both have a tag such as "mk", but two constructors of
    // one type whose last name components match fail here.
    NameScope constructors{std::string(kScope)};
    for (const wire::Ctor& ctor : declaration.ctors) {
        // Only the last of the constructor name's components becomes the tag.
        const std::vector<std::string> word{lean_name_components(ctor.name).back()};
        VORPA_TRY_ASSIGN(tag,
                         constructors.claim(without_trailing_underscores(host::ts_identifier(word)),
                                            fmt::format("constructor {}", ctor.name)));
        // Fields start empty and are filled by the second pass through index c, so
        // type.constructors stays index-aligned with declaration.ctors.
        type.constructors.push_back({std::move(tag), {}});
    }
    for (std::size_t c = 0; c < declaration.ctors.size(); ++c) {
        const wire::Ctor& ctor = declaration.ctors[c];
        NameScope fields{std::string(kScope)};
        // With two or more constructors the generated objects carry a "kind" tag, so "kind" is
        // reserved first; a single-constructor type leaves "kind" free for a field.
        if (declaration.ctors.size() >= 2) {
            VORPA_TRY(fields.claim("kind", "the constructor tag"));
        }
        // ts_field_name also receives the position k, so fields are named per position within
        // their constructor's own scope.
        for (std::size_t k = 0; k < ctor.fields.size(); ++k) {
            const std::string& field = ctor.fields[k].name;
            VORPA_TRY_ASSIGN(property,
                             fields.claim(ts_field_name(field, k),
                                          fmt::format("field {} of {}", field, ctor.name)));
            type.constructors[c].fields.push_back(std::move(property));
        }
    }
    return type;
}

// Appends one TsType per type index, so model.types lines up with boundary.types. Extern-bound
// types get a qualified reference instead of a generated class.
std::expected<void, error::CodegenError> name_types(NameScope& top, const Boundary& boundary,
                                                    const TsExternTypes& extern_types,
                                                    const TsImportAliases& aliases,
                                                    TsModel& model) {
    const std::vector<std::vector<std::string>> suffixes = lean_name_suffixes(boundary.types);
    // Indices past the shorter of the two lists are never named, so model_type panics for them
    // later.
    const std::size_t count = std::min(boundary.types.size(), boundary.table.types.size());
    for (std::size_t i = 0; i < count; ++i) {
        const NamedType& named = boundary.types[i];
        // extern_types is keyed by the type's position in the boundary.
        const auto bound = extern_types.find(i);
        if (bound == extern_types.end()) {
            VORPA_TRY_ASSIGN(type, name_type(top, named, boundary.table.types[i], suffixes[i]));
            model.types.push_back(std::move(type));
            continue;
        }
        // A fresh visited set per extern type, so one check's cycle guard does not hide types from
        // the next.
        std::set<std::uint32_t> visited;
        // The declaration itself with no arguments, so the check covers its own fields.
        const wire::Type self = wire::Type::inductive(static_cast<std::uint32_t>(i), {});
        if (holds_handles(boundary.table, self, visited)) {
            return std::unexpected(error::configuration(
                fmt::format("the TypeScript extern type `{}` holds Lean values by handle, which "
                            "cannot pass "
                            "between programs: each TypeScript program runs in a WebAssembly "
                            "instance of its "
                            "own",
                            named.lean_name)));
        }
        // Only the descriptor is claimed locally, as "ext<Identifier>Type". The class name is
        // qualified by the package alias and so cannot clash with top-level names.
        VORPA_TRY_ASSIGN(descriptor,
                         top.claim(fmt::format("ext{}Type", ts_type_identifier(suffixes[i])),
                                   fmt::format("the descriptor of {}", named.lean_name)));
        const auto alias = aliases.find(bound->second.package);
        // Precondition: the caller supplies an alias for every package named in extern_types.
        if (alias == aliases.end()) panic("every extern type's package has an import alias");
        // The type name becomes "alias.Name"; extern types carry no constructors.
        model.types.push_back(
            {fmt::format("{}.{}", alias->second, bound->second.name), std::move(descriptor), {}});
    }
    return {};
}

// Function methods share a scope that is separate from the top-level names. "runMain" is always
// reserved first, and "outstanding" is reserved only when async facilities exist.
std::expected<void, error::CodegenError> name_functions(NameScope& methods,
                                                        const Boundary& boundary, TsModel& model) {
    VORPA_TRY(methods.claim("runMain", "the program's `main`"));
    if (!boundary.async_facilities.empty()) {
        VORPA_TRY(methods.claim("outstanding", "the count of waiting async programs"));
    }
    const auto suffixes = lean_name_suffixes(boundary.functions);
    for (std::size_t i = 0; i < boundary.functions.size(); ++i) {
        auto name = ts_function_name(methods, boundary.functions[i].lean_name, suffixes[i].size(),
                                     [](std::span<const std::string> components) {
                                         return host::ts_identifier(components);
                                     });
        if (!name) return std::unexpected(std::move(name.error()));
        // Each successful name is pushed in order, so function_names is index-aligned with
        // boundary.functions.
        model.function_names.push_back(ts_method_name(*std::move(name)));
    }
    return {};
}

std::expected<void, error::CodegenError> name_facilities(NameScope& top, const Boundary& boundary,
                                                         TsModel& model) {
    // The loader keeps each facility in a local of the property's name beside these two.
    NameScope properties{std::string(kScope)};
    for (const char* local : {"facilities", "options"}) {
        VORPA_TRY(properties.claim(local, "a local of the generated loader"));
    }
    for (const BoundaryFacility& facility : boundary.facilities) {
        // The facility id is reduced to a single identifier stem, which yields both the loader
        // property and the interface suffix.
        const std::vector<std::string> words{c::identifier_stem(facility.id)};
        const std::string owner = fmt::format("facility {}", facility.id);
        VORPA_TRY_ASSIGN(
            property,
            properties.claim(without_trailing_underscores(host::ts_identifier(words)), owner));
        // The interface is prefixed with the class name, e.g. class "Lib" and stem "Net" give an
        // interface built from "Lib" plus the TypeScript form of "Net".
        VORPA_TRY_ASSIGN(interface, top.claim(model.class_name + ts_type_identifier(words), owner));
        TsFacility named{std::move(property), std::move(interface), {}};
        // Operation names only have to be distinct within their own facility.
        NameScope operations{std::string(kScope)};
        for (const BoundaryOperation& operation : facility.operations) {
            VORPA_TRY_ASSIGN(name,
                             host::ts_facility_operation_name(operations, operation.declaration));
            named.operations.push_back(std::move(name));
        }
        model.facilities.push_back(std::move(named));
    }
    return {};
}

// Must run after name_types: each facility is named from its operation type's class, found through
// model_type, which panics if that index was never named.
std::expected<void, error::CodegenError> name_async_facilities(NameScope& top,
                                                               const Boundary& boundary,
                                                               TsModel& model) {
    for (const AsyncFacility& facility : boundary.async_facilities) {
        const std::string& type = model_type(model, facility.op_type).name;
        // A type named "Io" gives "IoHandler" and "performIo", both claimed in the top scope.
        VORPA_TRY_ASSIGN(handler,
                         top.claim(fmt::format("{}Handler", type),
                                   fmt::format("the handler of async facility {}", facility.id)));
        VORPA_TRY_ASSIGN(
            dispatcher, top.claim(fmt::format("perform{}", type),
                                  fmt::format("the dispatcher of async facility {}", facility.id)));
        TsAsyncFacility named{std::move(handler), std::move(dispatcher), {}};
        NameScope operations{std::string(kScope)};
        for (const AsyncOperation& operation : facility.operations) {
            VORPA_TRY_ASSIGN(name, host::ts_operation_name(operations, operation.lean_name));
            named.operations.push_back(std::move(name));
        }
        model.async_facilities.push_back(std::move(named));
    }
    return {};
}

// Unit reads as "void" in result position, while ts_type renders it as "null" elsewhere.
std::string value_type_text(const TsModel& model, const wire::Type& type) {
    return type.tag == wire::TypeTag::Unit ? "void" : ts_type(model, type);
}

}  // namespace

std::expected<TsModel, error::CodegenError> build_ts_model(const Boundary& boundary,
                                                           const std::string& class_name,
                                                           const TsExternTypes& extern_types,
                                                           const TsImportAliases& aliases) {
    TsModel model;
    model.class_name = class_name;
    NameScope top{std::string(kScope)};
    // These names are claimed before any type, so a Lean type whose identifier matches one of
    // them, such as "load", fails instead of shadowing it.
    for (const std::string& name :
         {class_name, class_name + "Facilities", std::string("load"), std::string("LoadOptions"),
          std::string("leanTypes"), std::string("ASSURANCE")}) {
        VORPA_TRY(top.claim(name, "a generated declaration"));
    }
    for (const std::string_view name : kErrorClasses) {
        if (auto claimed = top.claim(std::string(name), "an error class of vorpa-ts"); !claimed)
            return std::unexpected(std::move(claimed.error()));
    }
    // The order is required: async facility naming reads type names, and the type-parameter pick
    // below reads every name the top scope has taken so far.
    VORPA_TRY(name_types(top, boundary, extern_types, aliases, model));
    NameScope methods{std::string(kScope)};
    VORPA_TRY(name_functions(methods, boundary, model));
    VORPA_TRY(name_facilities(top, boundary, model));
    VORPA_TRY(name_async_facilities(top, boundary, model));
    // Descriptors take the lower-case names as parameters beside their locals w, v, r and c.
    std::vector<std::string> taken = top.names();
    // The single upper-case letters stay unavailable to type parameters, because generated code
    // uses them, "L" among them as the runtime namespace prefix in the rendered types.
    taken.insert(taken.end(), {"L", "W", "V", "R", "C"});
    model.type_params = host::TypeParamNames(taken);
    return model;
}

// Reports whether a value of the type can carry a function, an opaque value or an opaque
// declaration, looking through containers, pairs, type arguments and constructor fields. For
// example, List of a type with a Function field gives true.
bool holds_handles(const wire::TypeTable& table, const wire::Type& type,
                   std::set<std::uint32_t>& visited) {
    using wire::TypeTag;
    switch (type.tag) {
        case TypeTag::Option:
        case TypeTag::List:
        case TypeTag::Array:
            return holds_handles(table, type.element(), visited);
        case TypeTag::Prod:
        case TypeTag::Except:
            return holds_handles(table, type.first(), visited) ||
                   holds_handles(table, type.second(), visited);
        case TypeTag::Function:
        case TypeTag::Opaque:
            return true;
        case TypeTag::Inductive: {
            // Type arguments are checked before the cycle guard, so a revisited declaration
            // applied to new arguments still has those arguments examined.
            for (const wire::Type& arg : type.parts) {
                if (holds_handles(table, arg, visited)) return true;
            }
            // A declaration already entered yields false: its fields are covered by the first
            // visit, and this stops recursive types from looping.
            if (!visited.insert(type.index).second) return false;
            // Precondition: each inductive index lies within the table.
            if (type.index >= table.types.size())
                panic("a wire type names a declaration past the table");
            const wire::TypeDecl& declaration = table.types[type.index];
            if (declaration.opaque) return true;
            for (const wire::Ctor& ctor : declaration.ctors) {
                for (const wire::Field& field : ctor.fields) {
                    if (holds_handles(table, field.ty, visited)) return true;
                }
            }
            return false;
        }
        default:
            return false;
    }
}

// Returns the first async facility whose operation type matches, by linear search; the caller must
// ensure one exists, or this panics.
std::size_t async_facility_position(const Boundary& boundary, std::uint32_t op_type) {
    for (std::size_t k = 0; k < boundary.async_facilities.size(); ++k) {
        if (boundary.async_facilities[k].op_type == op_type) return k;
    }
    panic("the boundary has the async facility of every async export");
}

const TsType& model_type(const TsModel& model, std::uint32_t index) {
    // Indices beyond the named types are a broken precondition, not an error value.
    if (index >= model.types.size()) panic("a wire type names a type past the binding model");
    return model.types[index];
}

// Renders the TypeScript type a value of the wire type has. Unbounded and 64-bit or pointer-sized
// integers map to bigint, narrower integers and floats to number.
std::string ts_type(const TsModel& model, const wire::Type& type) {
    using wire::TypeTag;
    const auto part = [&model](const wire::Type& t) { return ts_type(model, t); };
    switch (type.tag) {
        case TypeTag::Nat:
        case TypeTag::Int:
        case TypeTag::UInt64:
        case TypeTag::USize:
        case TypeTag::Int64:
        case TypeTag::ISize:
            return "bigint";
        case TypeTag::Bool:
            return "boolean";
        case TypeTag::UInt8:
        case TypeTag::UInt16:
        case TypeTag::UInt32:
        case TypeTag::Int8:
        case TypeTag::Int16:
        case TypeTag::Int32:
        case TypeTag::Float:
        case TypeTag::Float32:
            return "number";
        case TypeTag::Char:
        case TypeTag::String:
            return "string";
        case TypeTag::Unit:
            return "null";
        case TypeTag::ByteArray:
            return "Uint8Array";
        case TypeTag::FloatArray:
            return "number[]";
        case TypeTag::Option:
            return fmt::format("L.Option<{}>", part(type.element()));
        case TypeTag::List:
        case TypeTag::Array:
            return fmt::format("Array<{}>", part(type.element()));
        case TypeTag::Prod:
            return fmt::format("[{}, {}]", part(type.first()), part(type.second()));
        case TypeTag::Except:
            return fmt::format("L.Except<{}, {}>", part(type.first()), part(type.second()));
        case TypeTag::Function: {
            // The first arity() parts are the parameters; the result is read separately through
            // type.result().
            const std::span<const wire::Type> params(type.parts.data(), type.arity());
            return fmt::format("(({}) => {})",
                               comma_list(host::ts_function_type_params(params, part)),
                               part(type.result()));
        }
        case TypeTag::Param:
            return model.type_params.name(type.index);
        case TypeTag::Inductive: {
            const std::string& name = model_type(model, type.index).name;
            // A type without arguments is written bare, e.g. "Tree"; with one Nat argument it
            // becomes "Tree<bigint>".
            if (type.parts.empty()) return name;
            std::vector<std::string> args;
            for (const wire::Type& arg : type.parts)
                args.push_back(part(arg));
            return fmt::format("{}<{}>", name, comma_list(args));
        }
        case TypeTag::Opaque:
            return "L.Opaque";
    }
    panic("ts_type: a type tag outside the enumeration");
}

// Renders the runtime descriptor expression for the type. signature selects the descriptor-name
// form of a type parameter for signatures, and otherwise the lower-case parameter name used inside
// descriptor bodies.
std::string ts_descriptor(const TsModel& model, const wire::Type& type, bool signature) {
    using wire::TypeTag;
    const auto part = [&](const wire::Type& t) { return ts_descriptor(model, t, signature); };
    // Indexed by the tag's numeric value, so this relies on the first twenty TypeTag enumerators
    // being these scalars in exactly this order.
    static constexpr std::string_view kScalars[] = {
        "L.NAT",     "L.INT",  "L.BOOL",   "L.UINT8", "L.UINT16",     "L.UINT32",     "L.UINT64",
        "L.USIZE",   "L.INT8", "L.INT16",  "L.INT32", "L.INT64",      "L.ISIZE",      "L.FLOAT",
        "L.FLOAT32", "L.CHAR", "L.STRING", "L.UNIT",  "L.BYTE_ARRAY", "L.FLOAT_ARRAY"};
    const auto tag = static_cast<std::size_t>(type.tag);
    if (tag < std::size(kScalars)) return std::string(kScalars[tag]);
    switch (type.tag) {
        case TypeTag::Option:
            return fmt::format("L.option({})", part(type.element()));
        case TypeTag::List:
            return fmt::format("L.list({})", part(type.element()));
        case TypeTag::Array:
            return fmt::format("L.array({})", part(type.element()));
        case TypeTag::Prod:
            return fmt::format("L.pair({}, {})", part(type.first()), part(type.second()));
        case TypeTag::Except:
            return fmt::format("L.except({}, {})", part(type.first()), part(type.second()));
        case TypeTag::Function: {
            std::vector<std::string> params;
            for (std::size_t i = 0; i < type.arity(); ++i)
                params.push_back(part(type.parts[i]));
            // A two-parameter function of Nat to Bool gives "L.func([L.NAT, L.NAT], L.BOOL)".
            return fmt::format("L.func([{}], {})", comma_list(params), part(type.result()));
        }
        case TypeTag::Param:
            return signature
                       ? model.type_params.item(host::TypeParamItem::DescriptorName, type.index)
                       : model.type_params.lower_name(type.index);
        case TypeTag::Inductive: {
            std::vector<std::string> args;
            for (const wire::Type& arg : type.parts)
                args.push_back(part(arg));
            // An opaque type's instance: the Lean type its handles hold.
            if (!type.lean_type.empty()) args.push_back(ts_json_string(type.lean_type));
            return fmt::format("{}({})", model_type(model, type.index).descriptor,
                               comma_list(args));
        }
        case TypeTag::Opaque:
            if (!type.lean_type.empty()) {
                return fmt::format("L.opaque({})", ts_json_string(type.lean_type));
            }
            return "L.OPAQUE";
        default:
            panic("ts_descriptor: a type tag outside the enumeration");
    }
}

// Async results become a promise of the value, e.g. Unit gives "Promise<void>"; every other kind
// is just the value type.
std::string ts_return_type(const TsModel& model, const wire::Returns& returns) {
    const std::string value = value_type_text(model, returns.value);
    if (returns.kind == wire::ReturnsKind::Async) return fmt::format("Promise<{}>", value);
    return value;
}

// Result descriptors are always rendered in signature form. Eio adds the error descriptor before
// the value, and Async calls the operation type's descriptor with no arguments.
std::string ts_result_descriptor(const TsModel& model, const wire::Returns& returns) {
    const std::string value = ts_descriptor(model, returns.value, true);
    switch (returns.kind) {
        case wire::ReturnsKind::Value:
            return fmt::format("L.value({})", value);
        case wire::ReturnsKind::Io:
            return fmt::format("L.io({})", value);
        case wire::ReturnsKind::Eio:
            return fmt::format("L.eio({}, {})", ts_descriptor(model, returns.error, true), value);
        case wire::ReturnsKind::Async:
            return fmt::format("L.asyncProgram({}(), {})", model_type(model, returns.op).descriptor,
                               value);
    }
    panic("ts_result_descriptor: a result kind outside the enumeration");
}

}  // namespace vorpa::codegen::ts
