/*
 * Matches each extern declaration of a program with one implementation and collects every problem
 * rather than stopping at the first. resolve_externs indexes the requirements by declaration. For
 * each extern it gathers the symbol, runtime primitive, provider mapping and @[export] definition
 * into an ExternCase. It then hands that case to the resolver for facility operations, for
 * exported definitions or for the rest. Provider mappings that no extern symbol uses are reported
 * last. The remaining helpers compare primitive kinds with IR types and build message text.
 */
#include "codegen/core/externs.h"

#include <fmt/format.h>

#include <set>
#include <unordered_map>

#include "platform/overloaded.h"

namespace vorpa::codegen {
namespace {

using error::DiagnosticCode;

// Every user-facing resolution error here takes this form: the Extern alternative of CodegenError,
// carrying a diagnostic code and a message.
error::CodegenError extern_error(DiagnosticCode code, std::string message) {
    return {error::CodegenError::Extern{code, std::move(message)}};
}

bool is_object(bir::IrType type) {
    return !bir::is_unboxed(type);
}

std::string param_text(const bir::Param& param) {
    const std::string_view type = bir::printed_name(param.ty);
    // A borrowed parameter gets Lean's "@& " prefix before its printed type name, and an owned one
    // is the bare name.
    return param.borrow ? fmt::format("@& {}", type) : std::string(type);
}

// Entries are joined with ", ", so an empty list gives an empty string, which the callers' formats
// show as "()".
std::string lean_params_text(std::span<const bir::Param> params) {
    std::string out;
    for (const bir::Param& param : params) {
        if (!out.empty()) out += ", ";
        out += param_text(param);
    }
    return out;
}

// The note of an unresolved extern that names a primitive a native target lacks.
std::string native_note(std::string_view symbol) {
    // Without a known reason the note is empty, and nothing is appended to the unresolved-extern
    // message.
    const std::optional<std::string_view> reason = wire::native_unsupported_reason(symbol);
    if (!reason) return "";
    return fmt::format(
        "\nThe vorpa PureRust runtime does not provide this Lean runtime primitive: {}\n", *reason);
}

const bir::Body::Extern* extern_body(const bir::Declaration& declaration) {
    return std::get_if<bir::Body::Extern>(&declaration.body.kind);
}

// Who mapped the symbol, as a message's subject: where the mapping was written, else the
// provider's mapping call.
std::string mapped_by(const ExternProvider& provider, const std::string& symbol) {
    const auto origin = provider.origins.find(symbol);
    return origin != provider.origins.end() ? origin->second : provider.name;
}

// What decides one extern declaration's implementation.
struct ExternCase {
    // Every member refers into resolve_externs's data for one declaration, so a case must not
    // outlive that loop iteration.
    const bir::Declaration& declaration;
    const driver::ExternRequirement* requirement;  // may be missing
    const std::string& symbol;
    const wire::Primitive* primitive;  // the runtime primitive of the symbol, if any
    const std::string* target;         // the provider's mapping of the symbol, if any
    const std::optional<std::string>& exported_by;
    const ExternProvider& provider;
    std::string_view sources;
    const SourceDescriber& describe_source;

    std::string detail() const {
        return extern_detail(requirement, declaration, symbol, sources, describe_source);
    }
};

using Resolved = std::expected<ResolvedExtern, error::CodegenError>;

// An operation of a facility: the host must implement it, and nothing else may.
Resolved resolve_operation(const ExternCase& c, const std::string& facility) {
    // Builds the FacilityMismatch error that names the rival implementation of the symbol.
    const auto already_implemented = [&](const std::string& rival) {
        return std::unexpected(extern_error(
            DiagnosticCode::FacilityMismatch,
            fmt::format("`{}` is an operation of the facility {}, which the host implements, but "
                        "{} already implements the symbol `{}`; give the operation a symbol of "
                        "its own\n\n{}",
                        c.declaration.name, facility, rival, c.symbol, c.detail())));
    };
    // An @[export] definition is reported first, then a runtime primitive. Only with neither does
    // a provider mapping make the host the implementation. With no mapping the result is
    // UnresolvedExtern, with the provider's hint appended when one is set.
    if (c.exported_by) {
        return already_implemented(
            fmt::format("the Lean definition {} (via @[export])", *c.exported_by));
    }
    if (c.primitive != nullptr) return already_implemented("the vorpa runtime");
    if (c.target != nullptr)
        return ResolvedExtern{ResolvedExtern::Application{c.symbol, *c.target}};
    return std::unexpected(extern_error(
        DiagnosticCode::UnresolvedExtern,
        fmt::format("the operation `{}` of the facility {} has no implementation\n\n{}\n{}",
                    c.declaration.name, facility, c.detail(),
                    c.provider.hint ? c.provider.hint(c.symbol) : "")));
}

// No operation and no @[export] definition: only the runtime can implement it.
Resolved resolve_plain(const ExternCase& c) {
    // There are four cases. A primitive alone resolves to the runtime if its representation
    // matches. A primitive plus a mapping is a forbidden remap. Neither is unresolved. A mapping
    // alone is rejected, because the host implements only facility operations.
    if (c.primitive != nullptr && c.target == nullptr) {
        // A primitive whose representation differs ends this declaration's resolution, with
        // representation_mismatch listing both sides.
        if (primitive_matches(*c.primitive, c.declaration))
            return ResolvedExtern{ResolvedExtern::Runtime{c.primitive}};
        return std::unexpected(extern_error(
            DiagnosticCode::ExternRepresentation,
            fmt::format(
                "vorpa runtime primitive `{}` does not match the representation Lean's "
                "compiler expects: {}\n\n{}",
                c.symbol,
                representation_mismatch(*c.primitive, c.declaration.params, c.declaration.result),
                c.detail())));
    }
    if (c.primitive != nullptr) {
        return std::unexpected(extern_error(
            DiagnosticCode::RuntimeExternRemapped,
            fmt::format("the Lean runtime symbol `{}` is implemented by vorpa and cannot be "
                        "remapped to `{}`\n\n{}",
                        c.symbol, *c.target, c.detail())));
    }
    if (c.target == nullptr) {
        return std::unexpected(extern_error(
            DiagnosticCode::UnresolvedExtern,
            fmt::format("unresolved Lean external symbol\n\n{}{}\nNothing implements it. If the "
                        "host is to implement it, make it an operation of a facility: give it "
                        "`@[vorpa_operation C]`, `C` being a declaration with "
                        "`@[vorpa_facility \"ns.name\"]` (vorpa's Lean library).",
                        c.detail(), native_note(c.symbol))));
    }
    return std::unexpected(extern_error(
        DiagnosticCode::FacilityMismatch,
        fmt::format("{} maps `{}` to `{}`, but `{}` is not an operation of a facility; the host "
                    "implements only operations: mark the declaration `@[vorpa_operation C]` "
                    "with a facility `C`\n\n{}",
                    mapped_by(c.provider, c.symbol), c.symbol, *c.target, c.declaration.name,
                    c.detail())));
}

// Implemented by a Lean definition with @[export]: nothing else may claim the symbol.
Resolved resolve_exported(const ExternCase& c) {
    const auto conflict = [&](const std::string& rival) {
        return std::unexpected(extern_error(
            DiagnosticCode::ConflictingExtern,
            fmt::format("the symbol `{}` is provided both by the Lean definition {} (via "
                        "@[export]) and by {}\n\n{}",
                        c.symbol, *c.exported_by, rival, c.detail())));
    };
    // A runtime primitive is reported as the rival ahead of a provider mapping. With neither, the
    // exported definition's name becomes the LeanExport target.
    if (c.primitive != nullptr) return conflict("the vorpa runtime");
    if (c.target != nullptr) {
        // The rival is the mapping's recorded origin when there is one. Otherwise it is text such
        // as "a Builder::rust_extern mapping", built from the provider's name.
        const auto origin = c.provider.origins.find(c.symbol);
        return conflict(origin != c.provider.origins.end()
                            ? origin->second
                            : fmt::format("a {} mapping", c.provider.name));
    }
    return ResolvedExtern{ResolvedExtern::LeanExport{*c.exported_by}};
}

}  // namespace

std::string_view ResolvedExtern::kind_name() const {
    // Each alternative maps to a fixed literal, and these are the names written out for
    // resolutions, so renaming one changes that output.
    return std::visit(Overloaded{
                          [](const Runtime&) { return std::string_view("runtime"); },
                          [](const LeanExport&) { return std::string_view("lean_export"); },
                          [](const Application&) { return std::string_view("application"); },
                      },
                      kind);
}

std::expected<std::string, error::CodegenError> extern_symbol(const bir::Declaration& declaration) {
    const bir::Body::Extern* body = extern_body(declaration);
    if (body == nullptr) {
        return std::unexpected(
            error::internal_error(fmt::format("{} is not an extern", declaration.name)));
    }
    using Result = std::expected<std::string, error::CodegenError>;
    // Only a standard entry names a symbol of its own. Ad hoc and inline entries fall back to the
    // declaration's name, and an opaque entry yields an Adapter error.
    return std::visit(
        Overloaded{
            [&](const bir::ExternEntry::Standard& entry) -> Result { return entry.symbol; },
            [&](const bir::ExternEntry::Adhoc&) -> Result { return declaration.name; },
            [&](const bir::ExternEntry::Inline&) -> Result { return declaration.name; },
            [&](const bir::ExternEntry::Opaque&) -> Result {
                return std::unexpected(error::CodegenError{
                    error::CodegenError::Adapter{declaration.name, "extern with an opaque entry"}});
            },
        },
        body->selected.kind);
}

std::expected<std::map<std::string, std::string>, error::CodegenError> classify_extern_entries(
    std::span<const bir::Declaration> declarations,
    const std::vector<driver::ExternRequirement>& requirements) {
    // The declarations named by any requirement that has an operation; the set keeps a name
    // repeated across requirements only once.
    std::set<std::string_view> operations;
    for (const driver::ExternRequirement& requirement : requirements) {
        if (requirement.operation) operations.insert(requirement.declaration);
    }
    std::map<std::string, std::string> mappings;
    for (const bir::Declaration& declaration : declarations) {
        // Declarations outside the set are skipped, including non-externs, so extern_symbol's
        // internal error arises only for an operation that is not an extern.
        if (!operations.contains(declaration.name)) continue;
        std::expected<std::string, error::CodegenError> symbol = extern_symbol(declaration);
        if (!symbol) return std::unexpected(std::move(symbol.error()));
        // emplace keeps the first entry, so two operations sharing a symbol give one identity
        // mapping.
        mappings.emplace(*symbol, *symbol);
    }
    return mappings;
}

std::vector<bir::Param> runtime_params(std::span<const bir::Param> params) {
    std::vector<bir::Param> out;
    for (const bir::Param& param : params) {
        // Every other type, object or scalar, keeps its place in the original order. Example:
        // (Erased, obj, Void, u8) becomes (obj, u8).
        if (param.ty != bir::IrType::Erased && param.ty != bir::IrType::Void) out.push_back(param);
    }
    return out;
}

bool kind_matches(wire::PrimitiveKind kind, bir::IrType type) {
    using K = wire::PrimitiveKind;
    using T = bir::IrType;
    // Owned and Borrowed accept any object type, and check_resolved_externs bridges the borrow
    // difference with count adjustments. Each scalar kind accepts only its own IR type, so UInt32
    // rejects both UInt64 and any object.
    switch (kind) {
        case K::Owned:
        case K::Borrowed:
            return is_object(type);
        case K::UInt8:
            return type == T::UInt8;
        case K::UInt16:
            return type == T::UInt16;
        case K::UInt32:
            return type == T::UInt32;
        case K::UInt64:
            return type == T::UInt64;
        case K::USize:
            return type == T::USize;
        case K::Float:
            return type == T::Float;
        case K::Float32:
            return type == T::Float32;
    }
    return false;
}

bool primitive_matches(const wire::Primitive& primitive, const bir::Declaration& declaration) {
    const std::vector<bir::Param> params = runtime_params(declaration.params);
    // The count is checked first, so the loop index stays within both primitive.params and params.
    if (params.size() != primitive.param_count) return false;
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (!kind_matches(primitive.params[i], params[i].ty)) return false;
    }
    // A primitive returning a borrowed object is rejected even when the declaration returns an
    // object. Any other result kind must match the declaration's result type.
    return primitive.result != wire::PrimitiveKind::Borrowed &&
           kind_matches(primitive.result, declaration.result);
}

std::string_view primitive_kind_text(wire::PrimitiveKind kind) {
    using K = wire::PrimitiveKind;
    switch (kind) {
        case K::Owned:
            return "obj";
        case K::Borrowed:
            return "@& obj";
        case K::UInt8:
            return "u8";
        case K::UInt16:
            return "u16";
        case K::UInt32:
            return "u32";
        case K::UInt64:
            return "u64";
        case K::USize:
            return "usize";
        case K::Float:
            return "f64";
        case K::Float32:
            return "f32";
    }
    return "obj";
}

std::string representation_mismatch(const wire::Primitive& primitive,
                                    std::span<const bir::Param> params, bir::IrType result) {
    std::string runtime;
    // The runtime side lists all param_count kinds of the primitive. Lean's side is filtered by
    // runtime_params, so erased and void parameters never appear in the message.
    for (std::size_t i = 0; i < primitive.param_count; ++i) {
        if (i > 0) runtime += ", ";
        runtime += primitive_kind_text(primitive.params[i]);
    }
    return fmt::format("the runtime implements ({}) -> {}, Lean passes ({}) -> {}", runtime,
                       primitive_kind_text(primitive.result),
                       lean_params_text(runtime_params(params)), bir::printed_name(result));
}

std::string extern_detail(const driver::ExternRequirement* requirement,
                          const bir::Declaration& declaration, std::string_view symbol,
                          std::string_view sources, const SourceDescriber& describe_source) {
    std::string out = fmt::format("Declaration: {}\nSymbol: {}\n", declaration.name, symbol);
    // The Lean type line appears only for a requirement that has one. An extern without a
    // requirement gets its name, symbol and representation lines only.
    if (requirement != nullptr && requirement->lean_type) {
        out += fmt::format("Lean type: {}\n", *requirement->lean_type);
    }
    out += fmt::format("Expected runtime representation: ({}) -> {}\n",
                       lean_params_text(runtime_params(declaration.params)),
                       bir::printed_name(declaration.result));
    // The source line needs both a requirement and a describer, and it is left out when the
    // describer yields nothing.
    if (requirement != nullptr && describe_source) {
        if (const std::optional<std::string> source = describe_source(requirement->source, sources))
            out += fmt::format("Source: {}\n", *source);
    }
    return out;
}

std::expected<ExternResolution, std::vector<error::CodegenError>> resolve_externs(
    std::span<const bir::Declaration> declarations,
    const std::vector<driver::ExternRequirement>& requirements, const ExternProvider& provider,
    std::string_view sources, const SourceDescriber& describe_source) {
    // Of two requirements for one declaration, the first counts.
    std::unordered_map<std::string_view, const driver::ExternRequirement*> requirement_of;
    // try_emplace leaves an existing key alone, and that keeps the first requirement.
    for (const driver::ExternRequirement& requirement : requirements)
        requirement_of.try_emplace(requirement.declaration, &requirement);

    ExternResolution resolution;
    std::vector<error::CodegenError> errors;
    // The symbols of the program's extern declarations. A mapping of any other symbol is
    // unused; one of these is used even when its declaration is in error, which its own
    // error then reports.
    std::set<std::string> used;

    for (const bir::Declaration& declaration : declarations) {
        const bir::Body::Extern* body = extern_body(declaration);
        if (body == nullptr) continue;
        // A declaration whose symbol fails, such as an opaque entry, is recorded as an error and
        // skipped, so its symbol is never marked used.
        std::expected<std::string, error::CodegenError> symbol = extern_symbol(declaration);
        if (!symbol) {
            errors.push_back(std::move(symbol.error()));
            continue;
        }
        used.insert(*symbol);
        const auto found = requirement_of.find(declaration.name);
        const auto mapping = provider.mappings.find(*symbol);
        // The requirement is looked up by declaration name, and the primitive and mapping by
        // symbol. Each lookup may fail, and a failed one becomes null.
        const ExternCase c{
            declaration,
            found == requirement_of.end() ? nullptr : found->second,
            *symbol,
            wire::find_primitive(*symbol),
            mapping == provider.mappings.end() ? nullptr : &mapping->second,
            body->exported_by,
            provider,
            sources,
            describe_source,
        };
        // A requirement marking a facility operation wins over @[export], and only declarations
        // with neither reach resolve_plain. So an operation whose symbol is also exported gets
        // FacilityMismatch from resolve_operation, not ConflictingExtern.
        Resolved resolved = c.requirement != nullptr && c.requirement->operation
                                ? resolve_operation(c, c.requirement->operation->facility)
                            : c.exported_by ? resolve_exported(c)
                                            : resolve_plain(c);
        if (resolved) {
            // emplace keeps the first resolution if two declarations share a name.
            resolution.emplace(declaration.name, std::move(*resolved));
        } else {
            errors.push_back(std::move(resolved.error()));
        }
    }

    // Provider mappings are iterated in symbol order, so the unused-mapping errors follow all
    // declaration errors, in that order.
    for (const auto& [symbol, target] : provider.mappings) {
        if (used.contains(symbol)) continue;
        errors.push_back(extern_error(
            DiagnosticCode::UnusedExternMapping,
            fmt::format("{} provides `{}`, but no extern declaration reachable from the root "
                        "modules uses that symbol",
                        mapped_by(provider, symbol), symbol)));
    }

    // Any error discards every resolution found, so the caller gets either a complete map or the
    // full list of problems.
    if (!errors.empty()) return std::unexpected(std::move(errors));
    return resolution;
}

}  // namespace vorpa::codegen
