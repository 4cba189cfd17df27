#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bir/program.h"
#include "codegen/core/externs.h"
#include "driver/records/response.h"
#include "error/codegen_error.h"
#include "runtime/wire/runtime_exports.h"

// What the program compilers write for externs once they are resolved: how a body calls an
// extern, and the Lean definitions that the runtime itself calls.
namespace vorpa::codegen {

// The plan for calling one extern declaration. The reference-count adjustments bridge an
// implementation whose ownership convention differs from what the declaration promises.
struct ExternCall {
    struct LeanExport {
        std::string name;
        bool operator==(const LeanExport&) const = default;
    };
    struct Runtime {
        const wire::Primitive* primitive;
        bool operator==(const Runtime&) const = default;
    };
    // The host's implementation, which follows the declaration's conventions.
    struct Application {
        bool operator==(const Application&) const = default;
    };

    std::vector<std::uint32_t> params;      // the variables of the runtime parameters, in order
    std::vector<std::uint32_t> inc_before;  // borrowed by Lean, owned by the implementation
    std::vector<std::uint32_t> dec_after;   // owned by Lean, borrowed by the implementation
    std::variant<LeanExport, Runtime, Application> target;

    bool operator==(const ExternCall&) const = default;
};

// Finds a declaration of the program by name: Program::declaration of the program compiled.
using DeclarationLookup = std::function<const bir::Declaration*(std::string_view name)>;

// The call of `declaration` under its resolution. An @[export] implementation must have the
// extern's runtime representation (object types are interchangeable, scalars must agree).
std::expected<ExternCall, error::CodegenError> check_resolved_externs(
    const ExternResolution& resolution, const bir::Declaration& declaration,
    const DeclarationLookup& lookup);

// A Lean definition exported under a symbol that the runtime calls, checked against the
// runtime's call.
struct ResolvedRuntimeExport {
    // The definition's runtime parameters, each with the kind the runtime passes it as.
    std::vector<std::pair<bir::Param, wire::PrimitiveKind>> params;
    std::string symbol;
    const bir::Declaration* declaration;

    bool operator==(const ResolvedRuntimeExport&) const = default;
};

// The worker's runtime exports, in order, each matched with the runtime's table and its
// compiled declaration; the first problem ends the walk.
std::expected<std::vector<ResolvedRuntimeExport>, error::CodegenError> resolve_runtime_exports(
    const driver::Success& success);

}  // namespace vorpa::codegen
