/*
 * Writes the Rust glue between a compiled Lean program and the runtime package.
 * write_rust_export_wrappers emits one `extern "C"` wrapper `e_{symbol}` per resolved runtime
 * export. write_rust_program_initializer emits `__initialize`, which registers wrappers under
 * those same names and then runs the module initializers, so its output refers to functions the
 * wrapper writer must also emit. write_rust_entry_point emits the two entry functions around the
 * program's main. Each function only appends text through the SourceWriter, matching each open
 * with a close.
 */
#include "codegen/rust/program_initializer.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "codegen/core/extern_calls.h"
#include "codegen/core/names.h"
#include "codegen/rust/rust_syntax.h"
#include "error/try.h"
#include "platform/panic.h"

namespace vorpa::codegen::rust {

namespace {

using bir::IrType;

// The store of an initializer's boxed value `v` into the cell of a declaration of this type.
std::string cell_store(IrType type, std::string_view symbol) {
    // The cell is named I_{symbol}. Scalar types are unboxed with the runtime's matching accessor,
    // and every other type passes the object `v` itself to set_obj.
    switch (type) {
        case IrType::Float:
            return fmt::format("I_{}.set(rt::lean_unbox_float(v))", symbol);
        case IrType::Float32:
            return fmt::format("I_{}.set(rt::lean_unbox_float32(v))", symbol);
        // UInt8 and UInt16 share the generic lean_unbox, narrowed with a Rust cast, e.g.
        // `I_s.set(rt::lean_unbox(v) as u16)`.
        case IrType::UInt8:
        case IrType::UInt16:
            return fmt::format("I_{}.set(rt::lean_unbox(v) as {})", symbol, ir_rust_type(type));
        case IrType::UInt32:
            return fmt::format("I_{}.set(rt::lean_unbox_uint32(v))", symbol);
        case IrType::UInt64:
            return fmt::format("I_{}.set(rt::lean_unbox_uint64(v))", symbol);
        case IrType::USize:
            return fmt::format("I_{}.set(rt::lean_unbox_usize(v))", symbol);
        default:
            return fmt::format("I_{}.set_obj(v)", symbol);
    }
}

}  // namespace

std::expected<void, error::CodegenError> write_rust_export_wrappers(
    SourceWriter& writer, const driver::Success& success) {
    // An export that fails to resolve returns its error here, before a single line is written.
    VORPA_TRY_ASSIGN(exports, resolve_runtime_exports(success));
    for (const ResolvedRuntimeExport& resolved : exports) {
        std::vector<std::string> declarations, arguments, increments, decrements;
        for (std::size_t i = 0; i < resolved.params.size(); ++i) {
            // `kind` is how the runtime passes the argument, and `param.borrow` is whether the
            // Lean definition borrows it.
            const auto& [param, kind] = resolved.params[i];
            declarations.push_back(fmt::format("a_{}: {}", i, ir_rust_type(param.ty)));
            arguments.push_back(fmt::format("a_{}", i));
            // The runtime lends the argument but the definition consumes it, so the wrapper takes
            // an extra reference before the call.
            if (kind == wire::PrimitiveKind::Borrowed && !param.borrow) {
                increments.push_back(fmt::format("rt::lean_inc(a_{});", i));
            }
            // The runtime hands over a reference that the borrowing definition will not release,
            // so the wrapper drops it after the call, once the result `r` is held.
            if (kind == wire::PrimitiveKind::Owned && param.borrow) {
                decrements.push_back(fmt::format("rt::lean_dec(a_{});", i));
            }
        }
        const std::string symbol = mangle_c_symbol(resolved.declaration->name);
        writer.line(fmt::format("// The runtime calls {} as `{}`.",
                                rust_comment_text(resolved.declaration->name),
                                resolved.symbol));
        // Every wrapper returns Obj whatever its parameter types; a_0, a_1, ... follow the
        // parameter positions.
        writer.open(fmt::format("unsafe extern \"C\" fn e_{}({}) -> Obj {{", symbol,
                                fmt::join(declarations, ", ")));
        for (const std::string& line : increments)
            writer.line(line);
        writer.line(fmt::format("let r = {}({});", symbol, fmt::join(arguments, ", ")));
        for (const std::string& line : decrements)
            writer.line(line);
        writer.line("r");
        writer.close("}");
        writer.line("");
    }
    return {};
}

void write_rust_program_initializer(SourceWriter& writer, const driver::Success& success,
                                    const RustProgramContext& context) {
    writer.line(
        "/// Initializes the Lean program: runs every module initializer once, in import order.");
    writer.open("pub fn __initialize() {");
    // The static Once makes repeated or concurrent calls run the body only once.
    writer.line("static INIT: ::std::sync::Once = ::std::sync::Once::new();");
    writer.open("INIT.call_once(|| unsafe {");
    // Registration is written before any module initializer, so every wrapper is registered by the
    // time the first initializer runs.
    for (const driver::RuntimeExport& runtime_export : success.runtime_exports) {
        writer.line(fmt::format("rt::exports::register({}, e_{} as *const ());",
                                rust_string_literal(runtime_export.symbol),
                                mangle_c_symbol(runtime_export.declaration)));
    }
    for (const bir::Module& module : success.bir.modules) {
        // A module without initializers gets no comment line.
        if (module.initializers.empty()) continue;
        writer.line("// " + module.name);
        for (const bir::Initializer& initializer : module.initializers) {
            // An IO initializer runs only for its effect, so its checked result is released at
            // once.
            if (const auto* io = std::get_if<bir::Initializer::Io>(&initializer.kind)) {
                writer.line(fmt::format("rt::lean_dec(rt::check_initializer({}, {}()));",
                                        rust_string_literal(io->decl), mangle_c_symbol(io->decl)));
                continue;
            }
            const auto& value = std::get<bir::Initializer::Value>(initializer.kind);
            const auto declaration = context.declarations.find(value.decl);
            // The cell's type comes from the declaration's result type, so a value initializer
            // naming an unknown declaration aborts generation.
            if (declaration == context.declarations.end())
                panic("the initialized declaration " + value.decl + " is not in the program");
            const IrType type = declaration->second->result;
            // For a UInt32 declaration this writes `{ let v = rt::check_initializer("N", f());
            // I_s.set(rt::lean_unbox_uint32(v)); rt::lean_dec(v); }` when is_unboxed holds for it.
            // The boxed value is released after its scalar is copied, while an object's `v` moves
            // into its cell with no release.
            writer.line(fmt::format("{{ let v = rt::check_initializer({}, {}()); {};{} }}",
                                    rust_string_literal(value.decl), mangle_c_symbol(value.init_fn),
                                    cell_store(type, mangle_c_symbol(value.decl)),
                                    bir::is_unboxed(type) ? " rt::lean_dec(v);" : ""));
        }
    }
    // Runs inside the once-only closure, after every module has been initialized.
    writer.line("rt::end_initialization();");
    writer.close("});");
    writer.close("}");
}

void write_rust_entry_point(SourceWriter& writer, const driver::EntryPoint& entry,
                            const bir::Program& program, bool oracle) {
    // A program without the entry's declaration gets no entry functions at all.
    const bir::Declaration* main = program.declaration(entry.declaration);
    if (!main) return;
    // This also holds for a main with no parameters, since all_of is true on an empty range; it
    // picks MainFn::NoArgs.
    const bool no_args = std::all_of(main->params.begin(), main->params.end(),
                                     [](const bir::Param& p) { return p.ty == IrType::Void; });
    writer.line("");
    writer.line(
        "/// Runs the Lean program's `main` with the process arguments and returns its exit code.");
    writer.open("pub fn __lean_main() -> i32 {");
    // skip(1) drops the program path, so `args` holds only the user's arguments.
    writer.line("__lean_main_with(::std::env::args().skip(1).collect())");
    writer.close("}");
    writer.line("");
    writer.line("/// Runs the Lean program's `main` with `args` and returns its exit code.");
    writer.open("pub fn __lean_main_with(args: ::std::vec::Vec<::std::string::String>) -> i32 {");
    // In mode LeanOracle, the oracle module's run_main is called and main's name, parameters and
    // exit-code flag go unused.
    if (oracle) {
        writer.line("__oracle::run_main(args)");
    } else {
        writer.line(
            fmt::format("::vorpa::__runtime::run_main(__vrp::__initialize, "
                        "::vorpa::__runtime::MainFn::{}(__vrp::{}), {}, args)",
                        no_args ? "NoArgs" : "WithArgs", mangle_c_symbol(main->name),
                        entry.returns_exit_code ? "true" : "false"));
    }
    writer.close("}");
}

}  // namespace vorpa::codegen::rust
