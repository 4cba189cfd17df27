/*
 * Builds the Rust adapter for one extern that the application implements. It first checks that a
 * facade signature exists and that its arity matches the compiled declaration. It then collects
 * text for each parameter into four lists: parameters, bindings, releases and call arguments.
 * These are written in that order around the call of the user's Rust function, followed by the
 * result conversion. All text is built in memory before the first write, so an early return leaves
 * the writer untouched.
 */
#include "codegen/rust/extern_adapters.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "codegen/core/names.h"
#include "codegen/rust/facade_functions.h"
#include "codegen/rust/facade_type_expr.h"
#include "codegen/rust/rust_syntax.h"
#include "error/try.h"

namespace vorpa::codegen::rust {

std::expected<void, error::CodegenError> write_extern_adapter(
    FacadePlacement& placement, SourceWriter& writer, const bir::Declaration& declaration,
    const driver::ExternRequirement& requirement, std::string_view rust_path,
    const std::optional<std::string>& exported_symbol) {
    if (!requirement.facade) {
        return std::unexpected(error::CodegenError{error::CodegenError::Extern{
            error::DiagnosticCode::ExternSignature,
            fmt::format("cannot generate a Rust adapter for extern {} (`{}`): its Lean type does "
                        "not determine a Rust signature",
                        declaration.name, requirement.lean_type.value_or("unknown type"))}});
    }
    const driver::FacadeSignature& signature = *requirement.facade;
    // Facade parameters are read by the same index i as the compiled ones, so a size mismatch
    // would pair the wrong facade kind with a parameter. It is reported as an internal error, not
    // a user error.
    if (signature.params.size() != declaration.params.size()) {
        return std::unexpected(error::internal_error(
            fmt::format("extern {} facade arity mismatch", declaration.name)));
    }
    // Adapters sit one module below the facade root, so type paths are built for depth 1.
    constexpr std::size_t kDepth = 1;
    const std::string backend = backend_type(placement, kDepth);
    // Every facade type parameter gets the same substitute. For example, two type parameters yield
    // two copies of "::vorpa::LeanValue<(), B>", where B is the backend type.
    const std::vector<std::string> substitutes(signature.type_params.size(),
                                               fmt::format("::vorpa::LeanValue<(), {}>", backend));
    std::vector<std::string> params, bindings, releases, arguments;
    for (std::size_t i = 0; i < declaration.params.size(); ++i) {
        const bir::Param& compiled = declaration.params[i];
        // Erased and Void parameters get no Rust parameter, binding or release. The index still
        // advances, so later parameters keep matching signature.params[i].
        if (compiled.ty == bir::IrType::Erased || compiled.ty == bir::IrType::Void) continue;
        params.push_back(fmt::format("x_{}: {}", compiled.var, ir_rust_type(compiled.ty)));
        // Only Value facade parameters are converted and passed to the user function. Other kinds
        // still appear as adapter parameters and may still be released.
        if (const auto* value =
                std::get_if<driver::FacadeParam::Value>(&signature.params[i].kind)) {
            VORPA_TRY_ASSIGN(type, facade_rust_type(placement, value->ty, kDepth, substitutes,
                                                    signature.type_params));
            bindings.push_back(
                fmt::format("let v_{}: {} = {};", compiled.var, type,
                            from_lean_expr(compiled.ty, type, fmt::format("x_{}", compiled.var),
                                           false, backend)));
            arguments.push_back(fmt::format("v_{}", compiled.var));
        }
        // Owned boxed arguments are decremented. Borrowed and unboxed ones get no release line.
        if (!bir::is_unboxed(compiled.ty) && !compiled.borrow)
            releases.push_back(
                fmt::format("::vorpa::__facade::dec::<{}>(x_{});", backend, compiled.var));
    }
    std::string result;
    // IO and EIO results are wrapped with make_io or make_eio. Any other result is converted from
    // r according to the compiled result type.
    if (std::holds_alternative<driver::FacadeType::Io>(signature.result.kind)) {
        result = fmt::format("::vorpa::__facade::make_io::<{}, _>(r)", backend);
    } else if (std::holds_alternative<driver::FacadeType::Eio>(signature.result.kind)) {
        result = fmt::format("::vorpa::__facade::make_eio::<{}, _, _>(r)", backend);
    } else {
        result = into_lean_expr(declaration.result, "r", backend);
    }

    writer.line(fmt::format("// Adapter for extern {} → {}", rust_comment_text(declaration.name),
                            rust_path));
    if (exported_symbol)
        writer.line(
            fmt::format("#[unsafe(export_name = {})]", rust_string_literal(*exported_symbol)));
    // With an exported symbol the adapter is a public extern "C" function. Otherwise it is
    // crate-private. Either way, its name is a_ followed by the mangled C symbol of the
    // declaration.
    writer.open(fmt::format("{} a_{}({}) -> {} {{",
                            exported_symbol ? "pub unsafe extern \"C\" fn" : "pub(crate) unsafe fn",
                            mangle_c_symbol(declaration.name), fmt::join(params, ", "),
                            ir_rust_type(declaration.result)));
    for (const std::string& line : bindings)
        writer.line(line);
    // Releases follow all bindings, so each conversion reads its argument before any decrement,
    // and all of this happens before the call.
    for (const std::string& line : releases)
        writer.line(line);
    writer.line(fmt::format("let r = {}({});", rust_path, fmt::join(arguments, ", ")));
    // The result expression is the last line, so it is the function's tail value.
    writer.line(result);
    writer.close("}");
    writer.line("");
    return {};
}

}  // namespace vorpa::codegen::rust
