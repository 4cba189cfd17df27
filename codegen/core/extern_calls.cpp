/*
 * Turns each resolved extern into a call plan and checks the definitions that the runtime calls.
 * check_resolved_externs compares a declaration's runtime parameters with those of its
 * implementation. It records which argument variables need a reference-count increment before the
 * call or a decrement after it. resolve_runtime_exports matches the worker's runtime exports
 * against the runtime's table and stops at the first mismatch.
 */
#include "codegen/core/extern_calls.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "platform/overloaded.h"

namespace vorpa::codegen {
namespace {

// Scalars must be the same type; any two object types are interchangeable.
bool same_representation(bir::IrType a, bir::IrType b) {
    // A scalar against an object gives false: one side is unboxed, so the two types are compared
    // and they differ.
    return bir::is_unboxed(a) || bir::is_unboxed(b) ? a == b : true;
}

std::vector<std::uint32_t> variables(std::span<const bir::Param> params) {
    std::vector<std::uint32_t> out;
    out.reserve(params.size());
    for (const bir::Param& param : params)
        out.push_back(param.var);
    return out;
}

}  // namespace

std::expected<ExternCall, error::CodegenError> check_resolved_externs(
    const ExternResolution& resolution, const bir::Declaration& declaration,
    const DeclarationLookup& lookup) {
    // A declaration with no resolution is reported as an internal error, not as a user diagnostic.
    const auto found = resolution.find(declaration.name);
    if (found == resolution.end())
        return std::unexpected(
            error::internal_error(fmt::format("extern {} was not resolved", declaration.name)));

    // Erased and void parameters are dropped so that positions line up with the implementation's
    // runtime parameters. The plan starts with no adjustments and the Application target, which
    // the application branch returns unchanged.
    const std::vector<bir::Param> params = runtime_params(declaration.params);
    ExternCall call{variables(params), {}, {}, ExternCall::Application{}};
    using Result = std::expected<ExternCall, error::CodegenError>;
    return std::visit(
        Overloaded{
            [&](const ResolvedExtern::LeanExport& resolved) -> Result {
                const bir::Declaration* implementation = lookup(resolved.name);
                if (implementation == nullptr) {
                    return std::unexpected(error::internal_error(fmt::format(
                        "@[export] implementation {} is not in the program", resolved.name)));
                }
                const std::vector<bir::Param> taken = runtime_params(implementation->params);
                // Example: an extern taking (obj, u8) fits an implementation taking (any object
                // type, u8). It does not fit one taking (obj, u32), or one taking (obj) alone.
                const bool fits = taken.size() == params.size() &&
                                  std::ranges::equal(params, taken,
                                                     [](const bir::Param& a, const bir::Param& b) {
                                                         return same_representation(a.ty, b.ty);
                                                     }) &&
                                  same_representation(declaration.result, implementation->result);
                if (!fits) {
                    return std::unexpected(error::adapter_error(
                        declaration.name,
                        fmt::format("the @[export] implementation {} does not have the extern's "
                                    "runtime representation",
                                    resolved.name)));
                }
                // Only object parameters carry a count to adjust. A parameter that the extern
                // borrows but the implementation owns gets an increment first, giving the callee
                // its own reference. A parameter that the extern owns but the implementation
                // borrows gets a decrement afterwards, releasing the reference that was passed.
                for (std::size_t i = 0; i < params.size(); ++i) {
                    if (bir::is_unboxed(params[i].ty)) continue;
                    if (params[i].borrow && !taken[i].borrow)
                        call.inc_before.push_back(params[i].var);
                    if (!params[i].borrow && taken[i].borrow)
                        call.dec_after.push_back(params[i].var);
                }
                call.target = ExternCall::LeanExport{resolved.name};
                return call;
            },
            [&](const ResolvedExtern::Runtime& resolved) -> Result {
                const wire::Primitive& primitive = *resolved.primitive;
                // The walk stops at the shorter of the two lists, so neither params nor
                // primitive.params is read past its length.
                const std::size_t count =
                    std::min<std::size_t>(params.size(), primitive.param_count);
                for (std::size_t i = 0; i < count; ++i) {
                    if (bir::is_unboxed(params[i].ty)) continue;
                    const wire::PrimitiveKind kind = primitive.params[i];
                    // This follows the @[export] rule, with the primitive's kind in place of the
                    // implementation's borrow flag: Owned against a borrowed parameter needs an
                    // increment, and Borrowed against an owned one needs a decrement.
                    if (params[i].borrow && kind == wire::PrimitiveKind::Owned)
                        call.inc_before.push_back(params[i].var);
                    if (!params[i].borrow && kind == wire::PrimitiveKind::Borrowed)
                        call.dec_after.push_back(params[i].var);
                }
                call.target = ExternCall::Runtime{resolved.primitive};
                return call;
            },
            [&](const ResolvedExtern::Application&) -> Result { return call; },
        },
        found->second.kind);
}

std::expected<std::vector<ResolvedRuntimeExport>, error::CodegenError> resolve_runtime_exports(
    const driver::Success& success) {
    std::vector<ResolvedRuntimeExport> out;
    for (const driver::RuntimeExport& runtime_export : success.runtime_exports) {
        // A symbol missing from the runtime's table of called exports is an internal error, and so
        // is a declaration that the compiled program lacks.
        const wire::RuntimeCalledExport* row =
            wire::find_runtime_called_export(runtime_export.symbol);
        if (row == nullptr) {
            return std::unexpected(error::internal_error(
                fmt::format("the runtime does not call export {}", runtime_export.symbol)));
        }
        const bir::Declaration* declaration = success.bir.declaration(runtime_export.declaration);
        if (declaration == nullptr) {
            return std::unexpected(error::internal_error(
                fmt::format("{} is not part of the program", runtime_export.declaration)));
        }
        const std::vector<bir::Param> params = runtime_params(declaration->params);
        // The runtime takes back an owned object, so a scalar result, or a table result of any
        // other kind, fails before any parameter is looked at.
        bool fits = params.size() == row->param_count && !bir::is_unboxed(declaration->result) &&
                    row->result == wire::PrimitiveKind::Owned;
        ResolvedRuntimeExport resolved{{}, std::string(row->symbol), declaration};
        // The loop stops after the first mismatch. The failing pair is still appended, but the
        // whole record is dropped with the error.
        for (std::size_t i = 0; fits && i < params.size(); ++i) {
            fits = kind_matches(row->params[i], params[i].ty);
            resolved.params.emplace_back(params[i], row->params[i]);
        }
        if (!fits) {
            return std::unexpected(error::adapter_error(
                declaration->name,
                fmt::format("the Lean definition exported as `{}` does not have the signature "
                            "the runtime calls",
                            runtime_export.symbol)));
        }
        out.push_back(std::move(resolved));
    }
    return out;
}

}  // namespace vorpa::codegen
