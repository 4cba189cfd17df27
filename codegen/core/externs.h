#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bir/program.h"
#include "driver/records/extern_requirement.h"
#include "error/codegen_error.h"
#include "runtime/wire/primitive_list.h"

// Extern resolution: every extern declaration of a program is matched with exactly one
// implementation (a runtime primitive, a Lean definition exported under its symbol, or the
// application's implementation of a facility operation) before any code is written. Every
// conflict and gap is reported in one pass.
namespace vorpa::codegen {

struct ResolvedExtern {
    struct Runtime {
        const wire::Primitive* primitive;
        bool operator==(const Runtime&) const = default;
    };
    // A definition of the program exported with @[export] under the extern's symbol.
    struct LeanExport {
        std::string name;
        bool operator==(const LeanExport&) const = default;
    };
    // The host implements the symbol; `target` is what the provider mapped it to.
    struct Application {
        std::string symbol;
        std::string target;
        bool operator==(const Application&) const = default;
    };
    std::variant<Runtime, LeanExport, Application> kind;

    bool operator==(const ResolvedExtern&) const = default;
    // "runtime", "lean_export" or "application": the kind wherever resolutions are written.
    std::string_view kind_name() const;
};

// By the Lean name of the extern declaration, in byte order.
using ExternResolution = std::map<std::string, ResolvedExtern>;

// What the application implements, as the back end knows it.
struct ExternProvider {
    std::string name;  // in messages: "the host's facilities", "Builder::rust_extern"
    std::map<std::string, std::string> mappings;  // extern symbol to target
    // Advice for an operation nothing implements, given its symbol; none for C.
    std::function<std::string(std::string_view symbol)> hint;
    // Where a mapping was written, when not through `name`: a message's subject about it
    // ("the mapping on line 7 of vorpa.toml ([rust] rust-externs)").
    std::map<std::string, std::string> origins = {};
};

// Turns a requirement's source and the display root into a location text, or nothing.
using SourceDescriber = std::function<std::optional<std::string>(
    const std::optional<driver::DeclSource>& source, std::string_view root)>;

// The symbol an extern declaration is called by: a standard entry's symbol, or the
// declaration's own name for an ad hoc or inline entry. An opaque entry is an Adapter
// error, a declaration that is no extern an Internal one.
std::expected<std::string, error::CodegenError> extern_symbol(const bir::Declaration& declaration);

// The C back end's provider mappings: the symbol of every extern that a requirement makes a
// facility operation, mapped to itself. The first failure of `extern_symbol` ends it.
std::expected<std::map<std::string, std::string>, error::CodegenError> classify_extern_entries(
    std::span<const bir::Declaration> declarations,
    const std::vector<driver::ExternRequirement>& requirements);

// The implementation of every extern declaration, or every problem found, in the order:
// declarations in program order, then the mappings that nothing uses in symbol order.
std::expected<ExternResolution, std::vector<error::CodegenError>> resolve_externs(
    std::span<const bir::Declaration> declarations,
    const std::vector<driver::ExternRequirement>& requirements, const ExternProvider& provider,
    std::string_view sources, const SourceDescriber& describe_source);

// The lines with which every resolution error about a declaration ends: its name, symbol,
// Lean type, expected runtime representation and source, each ending with a line feed.
std::string extern_detail(const driver::ExternRequirement* requirement,
                          const bir::Declaration& declaration, std::string_view symbol,
                          std::string_view sources, const SourceDescriber& describe_source);

// The parameters that exist at run time: those of type erased or void (types, proofs) are
// left out of extern calls and of the C functions that implement them.
std::vector<bir::Param> runtime_params(std::span<const bir::Param> params);

// Whether a primitive's parameter or result of this kind can stand for a value of the IR
// type: both objects (whatever the borrow flag), or the same scalar.
bool kind_matches(wire::PrimitiveKind kind, bir::IrType type);

// Whether the primitive has the declaration's runtime representation: as many parameters as
// its runtime parameters, each matching, and a matching result (a borrowed result matches
// nothing).
bool primitive_matches(const wire::Primitive& primitive, const bir::Declaration& declaration);

// "obj", "@& obj", "u8", ..., "f64", "f32".
std::string_view primitive_kind_text(wire::PrimitiveKind kind);

// "the runtime implements ({}) -> {}, Lean passes ({}) -> {}", Lean's side being the
// declaration's runtime parameters and result.
std::string representation_mismatch(const wire::Primitive& primitive,
                                    std::span<const bir::Param> params, bir::IrType result);

}  // namespace vorpa::codegen
