/*
 * Builds the Boundary from which the C boundary file is written: the wire type table, the exported
 * functions with their wire signatures, the async facilities their results run over, and the host
 * facilities with their numbered operations. describe_boundary first groups the application
 * externs into host facilities. It then walks every type that the exports and the operation
 * signatures reach, and fixes each type's index in the table. Only after that does it convert
 * facade types with facade_to_wire_type, which needs those indices. Failures before the exports
 * stop at once; later failures from exports, async facilities and operations are gathered so that
 * one run reports them all.
 */
#include "codegen/c/describe_boundary.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "codegen/core/assurance/layout_descriptions.h"
#include "codegen/core/facade_type_text.h"
#include "codegen/core/names.h"
#include "error/try.h"
#include "platform/overloaded.h"

namespace vorpa::codegen::c {

namespace {

using driver::FacadeType;
using Failure = std::unexpected<error::CodegenError>;

error::CodegenError async_interface(std::string message) {
    // Every misuse of async programs is reported through this function with the AsyncInterface
    // code. That covers an async result in a value, in a host operation, or over a type that no
    // async facility declares.
    return error::CodegenError{
        error::CodegenError::Extern{error::DiagnosticCode::AsyncInterface, std::move(message)}};
}

std::expected<std::uint32_t, error::CodegenError> declared_index(const TypeIndices& indices,
                                                                 std::string_view name) {
    // A name missing from indices means the reachability walk never recorded the type. This is
    // reported as an internal error, not as a user diagnostic.
    const auto found = indices.find(name);
    if (found == indices.end())
        return Failure(error::internal_error(fmt::format("type {} is not described", name)));
    return found->second;
}

std::expected<std::vector<wire::Type>, error::CodegenError> convert_all(
    const TypeIndices& indices, const std::vector<FacadeType>& types) {
    // Order is kept, and the first failing element's error is returned without converting the
    // rest.
    std::vector<wire::Type> converted;
    converted.reserve(types.size());
    for (const FacadeType& type : types) {
        auto wire_type = facade_to_wire_type(indices, type);
        if (!wire_type) return Failure(wire_type.error());
        converted.push_back(*std::move(wire_type));
    }
    return converted;
}

// Functions cross as wire functions of 1 to 15 parameters; others only as handles.
constexpr std::size_t kMaxFunctionParams = 15;

// --- Host operations ---------------------------------------------------------------------

struct HostOperation {
    // index stays 0 until host_facilities numbers the operations after grouping them. key is the
    // application's symbol from the extern resolution.
    std::uint64_t index = 0;
    std::string key;
    const bir::Declaration* declaration = nullptr;
    const driver::ExternRequirement* requirement = nullptr;
};

struct HostFacility {
    std::string id;
    std::string lean_name;
    std::vector<HostOperation> operations;
};

// Linear search; the first requirement for the declaration wins, and nullptr means none exists.
const driver::ExternRequirement* requirement_of(const driver::Success& success,
                                                std::string_view declaration) {
    for (const driver::ExternRequirement& requirement : success.extern_requirements) {
        if (requirement.declaration == declaration) return &requirement;
    }
    return nullptr;
}

const driver::FacilityRecord* facility_named(const driver::Success& success,
                                             std::string_view lean_name) {
    for (const driver::FacilityRecord& record : success.assurance.facilities) {
        if (record.name == lean_name) return &record;
    }
    return nullptr;
}

std::expected<std::vector<HostFacility>, error::CodegenError> host_facilities(
    const BoundaryInput& input) {
    // The map is keyed by facility id, so facilities come out in id order. Within a facility,
    // operations keep the iteration order of input.resolution.
    std::map<std::string, HostFacility> by_id;
    // Only externs resolved to the host application are collected. Each missing link (declaration,
    // requirement, operation or facility record) is an internal error that stops the whole
    // boundary.
    for (const auto& [name, resolved] : input.resolution) {
        const auto* application = std::get_if<ResolvedExtern::Application>(&resolved.kind);
        if (!application) continue;
        const bir::Declaration* declaration = input.program.declaration(name);
        if (!declaration)
            return Failure(error::internal_error(fmt::format("extern {} missing", name)));
        const driver::ExternRequirement* requirement = requirement_of(input.success, name);
        if (!requirement) {
            return Failure(
                error::internal_error(fmt::format("no extern requirement for {}", name)));
        }
        if (!requirement->operation) {
            return Failure(error::internal_error(
                fmt::format("{} is implemented by the host but is no operation", name)));
        }
        const driver::FacilityRecord* record =
            facility_named(input.success, requirement->operation->facility);
        if (!record) {
            return Failure(error::internal_error(
                fmt::format("the facility {} has no record", requirement->operation->facility)));
        }
        HostFacility& facility = by_id[record->id];
        facility.id = record->id;
        facility.lean_name = requirement->operation->facility;
        facility.operations.push_back({0, application->symbol, declaration, requirement});
    }
    std::vector<HostFacility> facilities;
    // Numbering runs across all facilities and is never reset. For example, facility "a" with two
    // operations and facility "b" with one give indices 0, 1 and 2.
    std::uint64_t next_index = 0;
    for (auto& [id, facility] : by_id) {
        for (HostOperation& operation : facility.operations)
            operation.index = next_index++;
        facilities.push_back(std::move(facility));
    }
    return facilities;
}

// --- Reachable declarations and the table ------------------------------------------------

// The names a facade type mentions, looking through every composite; the heads of opaque
// types also go to `opaque_heads`.
void collect_names(const FacadeType& root, std::vector<std::string>& names,
                   std::vector<std::string>& opaque_heads) {
    // An explicit stack replaces recursion. Children are pushed in reverse, so they are popped in
    // source order: Prod pushes second and then first, so first is visited first. This order
    // decides which opaque head counts as first met.
    std::vector<const FacadeType*> pending = {&root};
    while (!pending.empty()) {
        const FacadeType* type = pending.back();
        pending.pop_back();
        std::visit(Overloaded{
                       [](FacadeType::Builtin) {},
                       [](const FacadeType::Param&) {},
                       [&](const FacadeType::Option& t) { pending.push_back(&*t.element); },
                       [&](const FacadeType::List& t) { pending.push_back(&*t.element); },
                       [&](const FacadeType::Array& t) { pending.push_back(&*t.element); },
                       [&](const FacadeType::Prod& t) {
                           pending.push_back(&*t.second);
                           pending.push_back(&*t.first);
                       },
                       [&](const FacadeType::Except& t) {
                           pending.push_back(&*t.value);
                           pending.push_back(&*t.error);
                       },
                       [&](const FacadeType::Io& t) { pending.push_back(&*t.value); },
                       [&](const FacadeType::Eio& t) {
                           pending.push_back(&*t.value);
                           pending.push_back(&*t.error);
                       },
                       [&](const FacadeType::BaseIo& t) { pending.push_back(&*t.value); },
                       [&](const FacadeType::Function& t) {
                           pending.push_back(&*t.result);
                           for (auto it = t.params.rbegin(); it != t.params.rend(); ++it) {
                               pending.push_back(&*it);
                           }
                       },
                       [&](const FacadeType::Inductive& t) {
                           names.push_back(t.name);
                           for (auto it = t.args.rbegin(); it != t.args.rend(); ++it) {
                               pending.push_back(&*it);
                           }
                       },
                       [&](const FacadeType::Opaque& t) {
                           // An opaque type without a head adds no name.
                           if (!t.head) return;
                           names.push_back(*t.head);
                           opaque_heads.push_back(*t.head);
                       },
                       [&](const FacadeType::Async& t) {
                           // The async program's operation type is collected as a name, so it gets
                           // a table index. export_returns needs that index later.
                           names.push_back(t.op);
                           pending.push_back(&*t.result);
                           for (auto it = t.rets.rbegin(); it != t.rets.rend(); ++it) {
                               pending.push_back(&*it);
                           }
                       },
                   },
                   type->kind);
    }
}

void collect_signature(const std::vector<driver::FacadeParam>& params, const FacadeType& result,
                       std::vector<std::string>& names, std::vector<std::string>& opaque_heads) {
    // Only Value parameters carry a facade type to walk; other parameter kinds add nothing.
    for (const driver::FacadeParam& param : params) {
        if (const auto* value = std::get_if<driver::FacadeParam::Value>(&param.kind)) {
            collect_names(value->ty, names, opaque_heads);
        }
    }
    collect_names(result, names, opaque_heads);
}

// What the roots reach: the interface's type declarations, in the interface's order, and the
// heads of opaque types that the interface does not declare (another package's types, such as
// Std.HashMap), in the order first met.
struct Reachable {
    std::vector<const driver::TypeDecl*> declarations;
    std::vector<std::string> undeclared_opaque;
};

Reachable reachable_declarations(const driver::Interface& interface,
                                 const std::vector<HostFacility>& facilities) {
    // The map takes each type name to its position in interface.types. Its string_view keys point
    // into the interface, which outlives this call.
    std::map<std::string_view, std::size_t> position;
    for (std::size_t i = 0; i < interface.types.size(); ++i) {
        position.emplace(interface.types[i].name, i);
    }
    std::vector<std::string> names;
    std::vector<std::string> opaque_heads;
    for (const driver::Export& exported : interface.exports) {
        collect_signature(exported.params, exported.result, names, opaque_heads);
    }
    for (const HostFacility& facility : facilities) {
        for (const HostOperation& operation : facility.operations) {
            // An operation without a facade signature adds no roots here. describe_operation
            // reports it later.
            if (const auto& facade = operation.requirement->facade) {
                collect_signature(facade->params, facade->result, names, opaque_heads);
            }
        }
    }
    std::vector<bool> reached(interface.types.size(), false);
    // A worklist loop in which each declared type is expanded at most once, guarded by reached.
    // Names the interface does not declare are skipped. An opaque declaration's fields are never
    // walked, so types reachable only through them get no index.
    while (!names.empty()) {
        const std::string name = std::move(names.back());
        names.pop_back();
        const auto found = position.find(name);
        if (found == position.end() || reached[found->second]) continue;
        reached[found->second] = true;
        const driver::TypeDecl& decl = interface.types[found->second];
        if (decl.opaque) continue;
        for (const driver::CtorDecl& ctor : decl.ctors) {
            for (const driver::FieldDecl& field : ctor.fields)
                collect_names(field.ty, names, opaque_heads);
        }
    }
    Reachable out;
    // Output follows the interface's order, not the order of discovery. A type's index therefore
    // does not depend on which export mentions it first.
    for (std::size_t i = 0; i < interface.types.size(); ++i) {
        if (reached[i]) out.declarations.push_back(&interface.types[i]);
    }
    std::set<std::string_view> seen;
    // Heads declared in the interface are left out. Duplicates are dropped while the first
    // occurrence keeps its place.
    for (const std::string& head : opaque_heads) {
        if (!position.contains(head) && seen.insert(head).second) {
            out.undeclared_opaque.push_back(head);
        }
    }
    return out;
}

std::expected<wire::Repr, error::CodegenError> repr_of(bir::IrType type) {
    if (type == bir::IrType::Erased || type == bir::IrType::Void) {
        return Failure(error::internal_error(
            fmt::format("a type represented as {}", bir::printed_name(type))));
    }
    // The numeric value is kept. This relies on the unboxed IrType enumerators having the same
    // values as wire::Repr.
    if (bir::is_unboxed(type)) return static_cast<wire::Repr>(static_cast<std::uint8_t>(type));
    return wire::Repr::Object;
}

std::expected<wire::TypeDecl, error::CodegenError> table_entry(const TypeIndices& indices,
                                                               const driver::TypeDecl& decl) {
    wire::TypeDecl entry;
    entry.name = decl.name;
    if (decl.opaque) {
        // An opaque entry has only its name, the opaque flag and an object representation: no
        // parameters, constructors or trivial field.
        entry.opaque = true;
        entry.repr = wire::Repr::Object;
        return entry;
    }
    entry.params = static_cast<std::uint32_t>(decl.params.size());
    auto repr = repr_of(decl.repr);
    if (!repr) return Failure(repr.error());
    entry.repr = *repr;
    if (decl.trivial) {
        const auto ctor =
            std::find_if(decl.ctors.begin(), decl.ctors.end(),
                         [&](const driver::CtorDecl& c) { return c.name == decl.trivial->ctor; });
        if (ctor == decl.ctors.end()) {
            return Failure(error::internal_error(
                fmt::format("trivial structure constructor of {} missing", decl.name)));
        }
        // The trivial constructor is recorded by its position in decl.ctors. For example, if it is
        // the second constructor, its index is 1.
        entry.trivial = wire::TrivialField{static_cast<std::uint32_t>(ctor - decl.ctors.begin()),
                                           decl.trivial->field};
    }
    for (const driver::CtorDecl& ctor : decl.ctors) {
        wire::Ctor out{ctor.name, ctor.tag, ctor.size, ctor.usize, ctor.ssize, {}};
        for (const driver::FieldDecl& field : ctor.fields) {
            wire::FieldKind kind;
            // Object, usize and scalar fields are stored. An erased or void field, or a scalar
            // whose type has no representation, makes the whole type an internal error.
            const bool stored =
                std::visit(Overloaded{
                               [&](const driver::FieldKind::Object& o) {
                                   kind = wire::FieldKind::object(o.index);
                                   return true;
                               },
                               [&](const driver::FieldKind::Usize& u) {
                                   kind = wire::FieldKind::usize(u.index);
                                   return true;
                               },
                               [&](const driver::FieldKind::Scalar& s) {
                                   auto scalar_repr = repr_of(s.ty);
                                   if (!scalar_repr) return false;
                                   kind = wire::FieldKind::scalar(s.offset, *scalar_repr);
                                   return true;
                               },
                               [](const driver::FieldKind::Erased&) { return false; },
                               [](const driver::FieldKind::Void&) { return false; },
                           },
                           field.kind.kind);
            if (!stored) {
                return Failure(error::internal_error(fmt::format(
                    "type {} has a field without a runtime representation", decl.name)));
            }
            // Field types are converted with the same indices as everything else. A reference to a
            // type parameter becomes a Param.
            auto ty = facade_to_wire_type(indices, field.ty);
            if (!ty) return Failure(ty.error());
            out.fields.push_back({field.name, kind, *std::move(ty)});
        }
        entry.ctors.push_back(std::move(out));
    }
    return entry;
}

// --- Exported functions --------------------------------------------------------------------

std::string_view kind_name(bir::IrType type) {
    return bir::printed_name(type);
}

std::expected<Function, error::CodegenError> describe_export(const BoundaryInput& input,
                                                             const TypeIndices& indices,
                                                             const driver::Export& exported) {
    const bir::Declaration* declaration = input.program.declaration(exported.name);
    if (!declaration) {
        return Failure(error::internal_error(
            fmt::format("export {} has no compiled declaration", exported.name)));
    }
    // Facade parameters of every kind are counted, so position j in the export lines up with
    // compiled parameter j.
    if (exported.params.size() != declaration->params.size()) {
        return Failure(error::internal_error(
            fmt::format("export {} has {} parameters for {} compiled parameters", exported.name,
                        exported.params.size(), declaration->params.size())));
    }
    auto returns = export_returns(indices, exported.result);
    if (!returns) return Failure(returns.error());
    Function function{
        exported.name,        exported.module,
        exported.lean_type,   std::string(input.prefix) + "call_" + mangle_c_symbol(exported.name),
        exported.type_params, {},
        *std::move(returns),  exported.source};
    for (std::size_t j = 0; j < exported.params.size(); ++j) {
        const auto* value = std::get_if<driver::FacadeParam::Value>(&exported.params[j].kind);
        // Non-value parameters are skipped but still take up a position j. A value parameter
        // compiled as erased or void has nothing to carry, so it is refused.
        if (!value) continue;
        const bir::IrType compiled = declaration->params[j].ty;
        if (compiled == bir::IrType::Erased || compiled == bir::IrType::Void) {
            return Failure(error::internal_error(fmt::format(
                "{}: a runtime parameter is compiled as {}", exported.name, kind_name(compiled))));
        }
        auto ty = facade_to_wire_type(indices, value->ty);
        if (!ty) return Failure(ty.error());
        function.params.push_back({value->name, *std::move(ty)});
    }
    // IO, EIO and async results must be objects. kWhat is indexed by the ReturnsKind value, so its
    // entries follow that enumeration's order; entry 0 is never used because Value results do not
    // reach this branch.
    if (function.returns.kind != wire::ReturnsKind::Value && bir::is_unboxed(declaration->result)) {
        constexpr std::string_view kWhat[] = {"", "IO result", "EIO result", "async program"};
        return Failure(error::internal_error(
            fmt::format("{}: {} compiled as a scalar", exported.name,
                        kWhat[static_cast<std::size_t>(function.returns.kind)])));
    }
    return function;
}

// --- Async facilities --------------------------------------------------------------------

const driver::FacilityRecord* async_facility_over(const driver::Success& success,
                                                  std::string_view op_type) {
    // Returns the first async facility whose operation type has this name, or nullptr.
    for (const driver::FacilityRecord& record : success.assurance.facilities) {
        const auto* async = std::get_if<driver::FacilityKind::Async>(&record.kind.kind);
        if (async && async->op_type == op_type) return &record;
    }
    return nullptr;
}

// --- Host operations' signatures ---------------------------------------------------------

std::expected<BoundaryOperation, error::CodegenError> describe_operation(
    const TypeIndices& indices, const HostOperation& operation) {
    const bir::Declaration& declaration = *operation.declaration;
    const driver::ExternRequirement& requirement = *operation.requirement;
    // Without a facade signature, no adapter can be generated. This is a user-facing
    // ExternSignature diagnostic; when the Lean type is absent, the message shows "unknown type".
    if (!requirement.facade) {
        return Failure(error::CodegenError{error::CodegenError::Extern{
            error::DiagnosticCode::ExternSignature,
            fmt::format("cannot generate a host adapter for extern {} (`{}`): its Lean type does "
                        "not determine a signature",
                        declaration.name, requirement.lean_type.value_or("unknown type"))}});
    }
    const driver::FacadeSignature& signature = *requirement.facade;
    if (signature.params.size() != declaration.params.size()) {
        return Failure(error::internal_error(
            fmt::format("extern {} signature arity mismatch", declaration.name)));
    }
    auto returns = export_returns(indices, signature.result);
    if (!returns) return Failure(returns.error());
    // Operations may return IO, EIO or plain values but not async programs. Asynchronous host work
    // goes through an async facility's operation type instead.
    if (returns->kind == wire::ReturnsKind::Async) {
        return Failure(async_interface(
            "an operation of a facility returns an async program; an operation the host "
            "performs asynchronously is a constructor of an async facility's operation type"));
    }
    BoundaryOperation out{
        operation.index,    operation.key, declaration.name, requirement.lean_type, {},
        *std::move(returns)};
    // Unlike an export, a parameter compiled as erased or void is dropped here rather than
    // refused. A non-value facade parameter is also dropped. Index j still follows both lists in
    // step.
    for (std::size_t j = 0; j < declaration.params.size(); ++j) {
        const bir::IrType compiled = declaration.params[j].ty;
        if (compiled == bir::IrType::Erased || compiled == bir::IrType::Void) continue;
        const auto* value = std::get_if<driver::FacadeParam::Value>(&signature.params[j].kind);
        if (!value) continue;
        auto ty = facade_to_wire_type(indices, value->ty);
        if (!ty) return Failure(ty.error());
        out.params.push_back({value->name, *std::move(ty)});
    }
    return out;
}

}  // namespace

std::expected<wire::Type, error::CodegenError> facade_to_wire_type(const TypeIndices& indices,
                                                                   const FacadeType& type) {
    using wire::Type;
    std::expected<Type, error::CodegenError> converted = std::visit(
        Overloaded{
            [](FacadeType::Builtin builtin) -> std::expected<Type, error::CodegenError> {
                // The builtin's numeric value is taken as the TypeTag. This relies on both
                // enumerations sharing their numbering.
                return Type::simple(static_cast<wire::TypeTag>(builtin));
            },
            [&](const FacadeType::Option& t) -> std::expected<Type, error::CodegenError> {
                VORPA_TRY_ASSIGN(element, facade_to_wire_type(indices, *t.element));
                return Type::option(std::move(element));
            },
            [&](const FacadeType::List& t) -> std::expected<Type, error::CodegenError> {
                VORPA_TRY_ASSIGN(element, facade_to_wire_type(indices, *t.element));
                return Type::list(std::move(element));
            },
            [&](const FacadeType::Array& t) -> std::expected<Type, error::CodegenError> {
                VORPA_TRY_ASSIGN(element, facade_to_wire_type(indices, *t.element));
                return Type::array(std::move(element));
            },
            [&](const FacadeType::Prod& t) -> std::expected<Type, error::CodegenError> {
                VORPA_TRY_ASSIGN(first, facade_to_wire_type(indices, *t.first));
                VORPA_TRY_ASSIGN(second, facade_to_wire_type(indices, *t.second));
                return Type::prod(std::move(first), std::move(second));
            },
            [&](const FacadeType::Except& t) -> std::expected<Type, error::CodegenError> {
                VORPA_TRY_ASSIGN(error, facade_to_wire_type(indices, *t.error));
                VORPA_TRY_ASSIGN(value, facade_to_wire_type(indices, *t.value));
                return Type::except(std::move(error), std::move(value));
            },
            [](const FacadeType::Io&) -> std::expected<Type, error::CodegenError> {
                return Type::simple(wire::TypeTag::Opaque);
            },
            [](const FacadeType::Eio&) -> std::expected<Type, error::CodegenError> {
                return Type::simple(wire::TypeTag::Opaque);
            },
            [](const FacadeType::BaseIo&) -> std::expected<Type, error::CodegenError> {
                return Type::simple(wire::TypeTag::Opaque);
            },
            [&](const FacadeType::Function& t) -> std::expected<Type, error::CodegenError> {
                // A function of zero parameters or more than kMaxFunctionParams crosses as an
                // opaque handle instead of a wire function. For example, one with 16 parameters
                // becomes Opaque.
                if (t.params.empty() || t.params.size() > kMaxFunctionParams) {
                    return Type::simple(wire::TypeTag::Opaque);
                }
                auto params = convert_all(indices, t.params);
                if (!params) return Failure(params.error());
                VORPA_TRY_ASSIGN(result, facade_to_wire_type(indices, *t.result));
                return Type::function(*std::move(params), std::move(result));
            },
            [](const FacadeType::Param& t) -> std::expected<Type, error::CodegenError> {
                return Type::param(t.index);
            },
            [&](const FacadeType::Inductive& t) -> std::expected<Type, error::CodegenError> {
                auto index = declared_index(indices, t.name);
                if (!index) return Failure(index.error());
                auto args = convert_all(indices, t.args);
                if (!args) return Failure(args.error());
                return Type::inductive(*index, *std::move(args));
            },
            [&](const FacadeType::Opaque& t) -> std::expected<Type, error::CodegenError> {
                // A head that has an index becomes an inductive reference with no arguments; this
                // includes the undeclared opaque heads indexed after the interface's types.
                // Without a head or an index, the type becomes a plain opaque handle.
                if (t.head) {
                    if (const auto found = indices.find(*t.head); found != indices.end()) {
                        return Type::inductive(found->second, {});
                    }
                }
                return Type::simple(wire::TypeTag::Opaque);
            },
            [](const FacadeType::Async& t) -> std::expected<Type, error::CodegenError> {
                return Failure(async_interface(fmt::format(
                    "an async program over {} appears inside a value; an async program crosses "
                    "to the host only as what an exported function returns",
                    t.op)));
            },
        },
        type.kind);
    // A handle place keeps the Lean type of its handles where its wire type does not tell it
    // (IO Nat and IO String are both Opaque; Thunk Nat and Thunk String one declaration).
    if (converted && converted->tag == wire::TypeTag::Opaque) {
        // When facade_type_text yields nothing, the Lean type is left as an empty string.
        converted->lean_type = facade_type_text(type).value_or("");
    }
    const auto* opaque = std::get_if<FacadeType::Opaque>(&type.kind);
    // An opaque type mapped to an indexed head keeps its full Lean type text whenever that text
    // differs from the head alone, for example when arguments are applied to the head.
    if (converted && converted->tag == wire::TypeTag::Inductive && opaque &&
        opaque->lean_type != opaque->head) {
        converted->lean_type = opaque->lean_type;
    }
    return converted;
}

std::expected<wire::Returns, error::CodegenError> export_returns(const TypeIndices& indices,
                                                                 const FacadeType& result) {
    using wire::Returns;
    // IO becomes an io return and EIO an eio return of error then value, while BaseIo becomes a
    // plain return of its value. An async program is accepted only here at the top of a result;
    // inside any value, facade_to_wire_type refuses it.
    if (const auto* io = std::get_if<FacadeType::Io>(&result.kind)) {
        auto value = facade_to_wire_type(indices, *io->value);
        if (!value) return Failure(value.error());
        return Returns::io(*std::move(value));
    }
    if (const auto* eio = std::get_if<FacadeType::Eio>(&result.kind)) {
        auto error = facade_to_wire_type(indices, *eio->error);
        if (!error) return Failure(error.error());
        auto value = facade_to_wire_type(indices, *eio->value);
        if (!value) return Failure(value.error());
        return Returns::eio(*std::move(error), *std::move(value));
    }
    if (const auto* base_io = std::get_if<FacadeType::BaseIo>(&result.kind)) {
        auto value = facade_to_wire_type(indices, *base_io->value);
        if (!value) return Failure(value.error());
        return Returns::plain(*std::move(value));
    }
    if (const auto* async = std::get_if<FacadeType::Async>(&result.kind)) {
        // The operation type must already have an index. reachable_declarations gave it one
        // through the Async name it collects.
        auto op = declared_index(indices, async->op);
        if (!op) return Failure(op.error());
        auto rets = convert_all(indices, async->rets);
        if (!rets) return Failure(rets.error());
        auto value = facade_to_wire_type(indices, *async->result);
        if (!value) return Failure(value.error());
        return Returns::async(*op, *std::move(rets), *std::move(value));
    }
    auto value = facade_to_wire_type(indices, result);
    if (!value) return Failure(value.error());
    return Returns::plain(*std::move(value));
}

std::expected<Boundary, std::vector<error::CodegenError>> describe_boundary(
    const BoundaryInput& input) {
    using Errors = std::vector<error::CodegenError>;
    const driver::Interface& interface = input.success.interface;

    // Host facilities come first because their operation signatures are roots of the reachability
    // walk.
    auto facilities = host_facilities(input);
    if (!facilities) return std::unexpected(Errors{facilities.error()});

    Boundary boundary;
    boundary.id = std::string(input.id);
    boundary.prefix = std::string(input.prefix);
    boundary.run_main = input.run_main;
    // All three symbols share the prefix. For example, prefix "m_" gives "m_set_host_extern",
    // "m_types" and "m_initialize".
    boundary.set_host_extern = boundary.prefix + "set_host_extern";
    boundary.types_symbol = boundary.prefix + "types";
    boundary.initialize = boundary.prefix + "initialize";

    const Reachable reached = reachable_declarations(interface, *facilities);
    const std::vector<const driver::TypeDecl*>& reachable = reached.declarations;
    TypeIndices indices;
    // Reachable declarations take indices 0 to n-1, and undeclared opaque heads follow from n. For
    // example, with three declarations and two heads, the heads get 3 and 4. The two groups never
    // share a name, because undeclared heads are exactly the ones missing from the interface.
    for (std::size_t i = 0; i < reachable.size(); ++i) {
        indices.emplace(reachable[i]->name, static_cast<std::uint32_t>(i));
    }
    // An opaque type the interface does not declare still gets a declaration of its own, after
    // the others: a handle then carries which type it holds, and a binding refuses one of
    // another type as it does for the program's own opaque types.
    for (std::size_t i = 0; i < reached.undeclared_opaque.size(); ++i) {
        indices.emplace(reached.undeclared_opaque[i],
                        static_cast<std::uint32_t>(reachable.size() + i));
    }
    // Fingerprints are computed over all interface types. A type without one gets an empty string.
    const auto fingerprints = assurance::layout_fingerprints(interface.types, input.lean_version);
    for (const driver::TypeDecl* decl : reachable) {
        auto entry = table_entry(indices, *decl);
        if (!entry) return std::unexpected(Errors{entry.error()});
        boundary.table.types.push_back(*std::move(entry));
        const auto fingerprint = fingerprints.find(decl->name);
        // An opaque type exposes no parameters and is never marked as a structure.
        boundary.types.push_back(
            {decl->name, decl->opaque ? std::vector<std::string>{} : decl->params,
             decl->structure && !decl->opaque, decl->opaque,
             fingerprint == fingerprints.end() ? std::string() : fingerprint->second});
    }
    // The table is filled in the same order as the indices, so table.types[i] is always the type
    // with index i. The async step below relies on this.
    for (const std::string& head : reached.undeclared_opaque) {
        wire::TypeDecl entry;
        entry.name = head;
        entry.opaque = true;
        boundary.table.types.push_back(std::move(entry));
        boundary.types.push_back({head, {}, false, true, std::string()});
    }
    // A type the runtime cannot carry is refused here, by its name, not at the first call.
    for (const wire::TypeDecl& decl : boundary.table.types) {
        // Each table entry is validated in order, and the first one the runtime cannot carry stops
        // the boundary with an adapter error naming it.
        const wire::Result<void> carried = boundary.table.validate_declaration(decl);
        if (!carried) {
            return std::unexpected(Errors{error::adapter_error(
                decl.name, fmt::format("the runtime cannot carry type {}: {}", decl.name,
                                       carried.error().message))});
        }
    }

    Errors errors;
    std::vector<const driver::Export*> exports;
    for (const driver::Export& exported : interface.exports)
        exports.push_back(&exported);
    // Exports are ordered by name. The sort is stable, so equal names keep the interface's order.
    std::stable_sort(
        exports.begin(), exports.end(),
        [](const driver::Export* a, const driver::Export* b) { return a->name < b->name; });
    for (const driver::Export* exported : exports) {
        auto function = describe_export(input, indices, *exported);
        // A failing export is left out of functions, and its error joins the list returned at the
        // end.
        if (function) {
            boundary.functions.push_back(*std::move(function));
        } else {
            errors.push_back(function.error());
        }
    }

    std::set<std::uint32_t> recorded;
    for (const Function& function : boundary.functions) {
        if (function.returns.kind != wire::ReturnsKind::Async) continue;
        const std::uint32_t op_type = function.returns.op;
        // Each operation type yields at most one async facility, however many exports return
        // programs over it.
        if (!recorded.insert(op_type).second) continue;
        // op_type is a valid table position because the table was filled in index order.
        const wire::TypeDecl& decl = boundary.table.types[op_type];
        const driver::FacilityRecord* record = async_facility_over(input.success, decl.name);
        if (!record) {
            errors.push_back(async_interface(fmt::format(
                "{} returns an async program over {}, which is not the operation type of an async "
                "facility: give its `Vorpa.Async.Interface {}` instance "
                "`@[vorpa_facility \"ns.name\"]`",
                function.lean_name, decl.name, decl.name)));
            continue;
        }
        AsyncFacility facility{record->id, record->name, op_type, {}};
        // Constructors are paired with return types by position, and any extras on either side are
        // dropped. For example, three constructors and two return types give operations 0 and 1.
        const std::size_t count = std::min(decl.ctors.size(), function.returns.rets.size());
        for (std::size_t i = 0; i < count; ++i) {
            facility.operations.push_back(
                {static_cast<std::uint32_t>(i), decl.ctors[i].name, function.returns.rets[i]});
        }
        boundary.async_facilities.push_back(std::move(facility));
    }
    std::stable_sort(boundary.async_facilities.begin(), boundary.async_facilities.end(),
                     [](const AsyncFacility& a, const AsyncFacility& b) { return a.id < b.id; });

    for (const HostFacility& facility : *facilities) {
        // A facility is added even when some of its operations fail; those failures are still
        // returned below, so the boundary is not used.
        BoundaryFacility out{facility.id, facility.lean_name, {}};
        for (const HostOperation& operation : facility.operations) {
            auto described = describe_operation(indices, operation);
            if (described) {
                out.operations.push_back(*std::move(described));
            } else {
                errors.push_back(described.error());
            }
        }
        boundary.facilities.push_back(std::move(out));
    }

    // Any gathered error discards the whole boundary, and every error is returned together.
    if (!errors.empty()) return std::unexpected(std::move(errors));
    return boundary;
}

}  // namespace vorpa::codegen::c
