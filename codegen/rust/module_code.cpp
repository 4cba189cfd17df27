/*
 * Translates one Bridge IR declaration into Rust text. `compile_rust_declaration` writes
 * identifying comments and then picks one shape. An initializer target becomes an init cell with
 * an accessor, and an extern body becomes a wrapper calling its resolved target. A function body
 * with no parameters becomes a lazily computed constant, and any other function body becomes an
 * `extern "C"` function. `rust_program_context` builds the shared tables, declarations by name and
 * initializer targets, from the program; the declaration table holds pointers into that program,
 * so the program must outlive the context.
 */
#include "codegen/rust/module_code.h"

#include <fmt/format.h>

#include "codegen/core/body_shapes.h"
#include "codegen/core/extern_calls.h"
#include "codegen/core/names.h"
#include "codegen/rust/body_code.h"
#include "codegen/rust/rust_syntax.h"
#include "error/try.h"
#include "platform/overloaded.h"

namespace vorpa::codegen::rust {

namespace {

using bir::IrType;
using Failure = std::unexpected<error::CodegenError>;
using Written = std::expected<void, error::CodegenError>;

// Joins with `", "`. An empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += ", ";
        out += parts[i];
    }
    return out;
}

// Copies the parameters, minus those of type `Void`, which get no Rust parameter in unboxed
// signatures.
std::vector<bir::Param> non_void_params(const bir::Declaration& declaration) {
    std::vector<bir::Param> params;
    for (const bir::Param& param : declaration.params) {
        if (param.ty != IrType::Void) params.push_back(param);
    }
    return params;
}

// Unboxed results use `rt::InitCell<T>` read with `get()`, and object results use `rt::InitObj`
// read with `get_obj()`. Both statics are built from the Lean name as a string. The accessor
// carries the mangled symbol and the static adds an `I_` prefix.
void write_initialized(SourceWriter& writer, const bir::Declaration& declaration) {
    const std::string symbol = mangle_c_symbol(declaration.name);
    const std::string name = rust_string_literal(declaration.name);
    if (bir::is_unboxed(declaration.result)) {
        const std::string_view type = ir_rust_type(declaration.result);
        writer.line(
            fmt::format("pub(crate) static I_{0}: rt::InitCell<{1}> = rt::InitCell::new({2});",
                        symbol, type, name));
        writer.line("#[inline]");
        writer.open(fmt::format("pub(crate) unsafe fn {}() -> {} {{", symbol, type));
        writer.line(fmt::format("I_{}.get()", symbol));
    } else {
        writer.line(fmt::format("pub(crate) static I_{0}: rt::InitObj = rt::InitObj::new({1});",
                                symbol, name));
        writer.line("#[inline]");
        writer.open(fmt::format("pub(crate) unsafe fn {}() -> Obj {{", symbol));
        writer.line(fmt::format("I_{}.get_obj()", symbol));
    }
    writer.close("}");
}

// Resolution failures from `check_resolved_externs` are passed back unchanged. The lookup closure
// returns null for names the program does not declare.
Written write_extern(const RustProgramContext& context, SourceWriter& writer,
                     const bir::Declaration& declaration) {
    const DeclarationLookup lookup = [&](std::string_view name) -> const bir::Declaration* {
        const auto found = context.declarations.find(name);
        return found == context.declarations.end() ? nullptr : found->second;
    };
    auto call = check_resolved_externs(context.externs, declaration, lookup);
    if (!call) return Failure(call.error());
    const std::string symbol = mangle_c_symbol(declaration.name);
    // The callee depends on the resolved target: another Lean export's mangled symbol, a runtime
    // intrinsic by primitive name, or an application function named `a_` plus this symbol.
    const std::string callee =
        std::visit(Overloaded{
                       [](const ExternCall::LeanExport& e) { return mangle_c_symbol(e.name); },
                       [](const ExternCall::Runtime& r) {
                           return fmt::format("rt::intrinsics::{}", r.primitive->name);
                       },
                       [&](const ExternCall::Application&) { return "a_" + symbol; },
                   },
                   call->target);
    const std::string_view result = ir_rust_type(declaration.result);
    std::vector<std::string> params;
    for (const bir::Param& param : non_void_params(declaration)) {
        params.push_back(fmt::format("x_{}: {}", param.var, ir_rust_type(param.ty)));
    }
    std::vector<std::string> args;
    // The call's arguments follow the resolution's `params`, not the wrapper's parameter list, so
    // they can differ from it.
    for (const std::uint32_t var : call->params)
        args.push_back(fmt::format("x_{}", var));
    writer.line("#[inline(always)]");
    writer.open(fmt::format("pub(crate) unsafe extern \"C\" fn {}({}) -> {} {{", symbol,
                            joined(params), result));
    for (const std::uint32_t var : call->inc_before)
        writer.line(fmt::format("rt::lean_inc(x_{});", var));
    // The result is kept in `r` so the reference decrements that follow run after the call and
    // before returning.
    writer.line(fmt::format("let r: {} = {}({});", result, callee, joined(args)));
    for (const std::uint32_t var : call->dec_after)
        writer.line(fmt::format("rt::lean_dec(x_{});", var));
    writer.line("r");
    writer.close("}");
    return {};
}

// Emits a cell, an `__init` function holding the body, and an accessor that hands `__init` to the
// cell's `get`. `LazyScalar<T>` is used for unboxed results and `LazyObj` otherwise. The body is
// compiled without a tail loop.
Written write_constant(const RustProgramContext& context, SourceWriter& writer,
                       const bir::Declaration& declaration, const bir::Block& block) {
    const std::string symbol = mangle_c_symbol(declaration.name);
    const std::string_view type = ir_rust_type(declaration.result);
    if (bir::is_unboxed(declaration.result)) {
        writer.line(
            fmt::format("static C_{}: rt::LazyScalar<{}> = rt::LazyScalar::new();", symbol, type));
    } else {
        writer.line(fmt::format("static C_{}: rt::LazyObj = rt::LazyObj::new();", symbol));
    }
    writer.open(fmt::format("unsafe fn {}__init() -> {} {{", symbol, type));
    BodyContext body(context.declarations, declaration, false);
    VORPA_TRY(compile_block(body, writer, block.stmts, block.terminator));
    writer.close("}");
    writer.line("#[inline]");
    writer.open(fmt::format("pub(crate) unsafe fn {}() -> {} {{", symbol, type));
    writer.line(fmt::format("C_{0}.get({0}__init)", symbol));
    writer.close("}");
    return {};
}

// A boxed function takes a single `args` pointer and reads parameter `i` from `args.add(i)`. It
// rejects `Void` parameters because it gives every parameter a slot. For example, parameters with
// variables 3 and 5 become `let x_3: Obj = *args.add(0);` and `let x_5: Obj = *args.add(1);`.
Written write_function(const RustProgramContext& context, SourceWriter& writer,
                       const bir::Declaration& declaration, const bir::Block& block) {
    const bool boxed = is_boxed(declaration);
    if (boxed) {
        for (const bir::Param& param : declaration.params) {
            if (param.ty == IrType::Void) {
                return Failure(error::adapter_error(declaration.name,
                                                    "boxed declaration with `void` parameters"));
            }
        }
    }
    // With a self tail call, the body runs inside a `'tail` loop and the parameters are declared
    // mutable so the loop can rebind them.
    const bool tail = has_self_tail_call(declaration.name, block);
    const std::string symbol = mangle_c_symbol(declaration.name);
    const std::string_view result = ir_rust_type(declaration.result);
    if (boxed) {
        writer.open(fmt::format("pub(crate) unsafe extern \"C\" fn {}(args: *mut Obj) -> {} {{",
                                symbol, result));
        for (std::size_t i = 0; i < declaration.params.size(); ++i) {
            writer.line(fmt::format("{} x_{}: Obj = *args.add({});", tail ? "let mut" : "let",
                                    declaration.params[i].var, i));
        }
    } else {
        writer.open(fmt::format("pub(crate) unsafe extern \"C\" fn {}({}) -> {} {{", symbol,
                                joined(rust_param_list(non_void_params(declaration), tail)),
                                result));
    }
    BodyContext body(context.declarations, declaration, tail);
    if (tail) writer.open("'tail: loop {");
    VORPA_TRY(compile_block(body, writer, block.stmts, block.terminator));
    if (tail) writer.close("}");
    writer.close("}");
    return {};
}

}  // namespace

Written compile_rust_declaration(const RustProgramContext& context, SourceWriter& writer,
                                 const bir::Declaration& declaration) {
    writer.line("// Lean: " + rust_comment_text(declaration.name));
    const std::string& shown = declaration.origin ? *declaration.origin : declaration.name;
    if (shown != declaration.name) writer.line("// Compiled from: " + rust_comment_text(shown));
    // A `Source:` line is written only when the source table has text for the shown name.
    if (auto source = declaration_source_text(context.sources, shown)) {
        writer.line("// Source: " + *source);
    }
    Written written;
    // The initializer check comes first, so an initializer target becomes an init cell whatever
    // its body kind, and it must take no parameters.
    if (const auto init = context.initializers.find(declaration.name);
        init != context.initializers.end()) {
        if (!declaration.params.empty()) {
            return Failure(error::adapter_error(
                declaration.name,
                fmt::format("`[init {}]` declaration has parameters", init->second)));
        }
        write_initialized(writer, declaration);
    } else if (std::holds_alternative<bir::Body::Extern>(declaration.body.kind)) {
        written = write_extern(context, writer, declaration);
    } else {
        const bir::Block& block = std::get<bir::Body::Function>(declaration.body.kind).block;
        // A function body with no parameters becomes a constant, and any other becomes a function.
        written = declaration.params.empty() ? write_constant(context, writer, declaration, block)
                                             : write_function(context, writer, declaration, block);
    }
    // On failure, returns before the separating blank line, leaving the partial text in the
    // writer.
    if (!written) return written;
    writer.line("");
    return {};
}

// When names repeat, the later declaration replaces the earlier one in the table. Only `Value`
// initializers are recorded, each mapping the declaration to its init function. Other initializer
// kinds are ignored.
RustProgramContext rust_program_context(const bir::Program& program,
                                        const ExternResolution& externs, SourceTable sources) {
    RustProgramContext context{{}, externs, std::move(sources), {}};
    for (const bir::Declaration& declaration : program.declarations)
        context.declarations[declaration.name] = &declaration;
    for (const bir::Module& module : program.modules) {
        for (const bir::Initializer& initializer : module.initializers) {
            if (const auto* value = std::get_if<bir::Initializer::Value>(&initializer.kind)) {
                context.initializers[value->decl] = value->init_fn;
            }
        }
    }
    return context;
}

}  // namespace vorpa::codegen::rust
