/*
 * Writes the C text of the program file's runtime export wrappers and its once-only initializer.
 * write_c_export_wrappers emits one static wrapper per resolved runtime export, and
 * write_c_program_initializer later registers those same wrappers by address, so the wrappers need
 * to be declared before the initializer in the C file. Inside initialize_once come the ABI check,
 * the facility check, the registrations, each module's initializers in program order and the end
 * of initialization. The public initialize function reaches initialize_once only through a lazy
 * cell.
 */
#include "codegen/c/program_initializer.h"

#include <fmt/format.h>

#include "codegen/c/body_text.h"
#include "codegen/c/c_syntax.h"
#include "codegen/core/extern_calls.h"
#include "codegen/core/names.h"
#include "error/try.h"
#include "platform/panic.h"

namespace vorpa::codegen::c {

namespace {

using bir::IrType;

// The wrapper's name is the program prefix, the tag "e_" and the mangled declaration name; the tag
// keeps it apart from the "I_" cell of the same declaration.
std::string wrapper_symbol(const CProgramContext& program, std::string_view name) {
    return program.prefix + "e_" + mangle_c_symbol(name);
}

// Names the C cell that holds the result of a `value` initializer; it is tagged "I_" and follows
// the program prefix.
std::string initialization_cell(const CProgramContext& program, std::string_view name) {
    return program.prefix + "I_" + mangle_c_symbol(name);
}

// The 64 bits a scalar cell keeps of the boxed value `v`.
std::string_view cell_bits(IrType type) {
    // Only reached for unboxed result types; UInt8 and UInt16 share the plain unbox, and every
    // unboxed type not listed falls to the usize unbox.
    switch (type) {
        case IrType::Float:
            return "vorpa_bits_of_double(vorpa_unbox_float(v))";
        case IrType::Float32:
            return "vorpa_bits_of_float(vorpa_unbox_float32(v))";
        case IrType::UInt8:
        case IrType::UInt16:
            return "(uint64_t)vorpa_unbox(v)";
        case IrType::UInt32:
            return "(uint64_t)vorpa_unbox_uint32(v)";
        case IrType::UInt64:
            return "vorpa_unbox_uint64(v)";
        default:
            return "(uint64_t)vorpa_unbox_usize(v)";
    }
}

void write_module_initializers(SourceWriter& writer, const CProgramContext& program,
                               const bir::Module& module) {
    // A module without initializers writes nothing, not even its name comment.
    if (module.initializers.empty()) return;
    writer.line(c_comment(module.name));
    for (const bir::Initializer& initializer : module.initializers) {
        // An Io initializer is run only for its effect: its checked result is released at once and
        // no cell is set.
        if (const auto* io = std::get_if<bir::Initializer::Io>(&initializer.kind)) {
            writer.line(fmt::format("vorpa_dec(vorpa_check_initializer({}, {}()));",
                                    c_string_literal(io->decl),
                                    c_declaration_symbol(program, io->decl)));
            continue;
        }
        const auto& value = std::get<bir::Initializer::Value>(initializer.kind);
        const bir::Declaration* declaration = program.program.declaration(value.decl);
        // The result type of the declaration decides how the cell is set, so a missing declaration
        // cannot be handled and the compiler panics instead of returning an error.
        if (!declaration)
            panic("the initialized declaration " + value.decl + " is not in the program");
        // The braces give each value initializer its own scope, so every one of them can declare
        // `v`.
        writer.open("{");
        writer.line(fmt::format("vorpa_obj v = vorpa_check_initializer({}, {}());",
                                c_string_literal(value.decl),
                                c_declaration_symbol(program, value.init_fn)));
        const std::string cell = initialization_cell(program, value.decl);
        // An unboxed cell keeps only the 64 bits, so the box is released after they are copied; a
        // boxed cell is given `v` itself, and no release follows.
        if (bir::is_unboxed(declaration->result)) {
            writer.line(
                fmt::format("vorpa_init_bits_set(&{}, {});", cell, cell_bits(declaration->result)));
            writer.line("vorpa_dec(v);");
        } else {
            writer.line(fmt::format("vorpa_init_obj_set(&{}, v);", cell));
        }
        writer.close("}");
    }
}

}  // namespace

std::expected<void, error::CodegenError> write_c_export_wrappers(SourceWriter& writer,
                                                                 const driver::Success& success,
                                                                 const CProgramContext& program) {
    // A failed resolution returns its error before any wrapper text is written.
    VORPA_TRY_ASSIGN(exports, resolve_runtime_exports(success));
    for (const ResolvedRuntimeExport& resolved : exports) {
        std::string params;
        std::string args;
        std::vector<std::string> retains;
        std::vector<std::string> releases;
        // Parameters are named by position: two parameters give "T0 a_0, T1 a_1" as the parameter
        // list and "a_0, a_1" as the arguments.
        for (std::size_t i = 0; i < resolved.params.size(); ++i) {
            const auto& [param, kind] = resolved.params[i];
            if (i > 0) {
                params += ", ";
                args += ", ";
            }
            params += fmt::format("{} a_{}", c_type_name(param.ty), i);
            args += fmt::format("a_{}", i);
            // Unboxed scalars carry no reference count, so they need no retain or release.
            if (bir::is_unboxed(param.ty)) continue;
            // Runtime hands over an owned reference but the definition only borrows: the wrapper
            // releases it after the call. The runtime lends a borrowed reference but the
            // definition takes ownership: the wrapper retains it before the call. Matching kinds
            // need neither.
            if (kind == wire::PrimitiveKind::Owned && param.borrow) {
                releases.push_back(fmt::format("vorpa_dec(a_{});", i));
            } else if (kind == wire::PrimitiveKind::Borrowed && !param.borrow) {
                retains.push_back(fmt::format("vorpa_inc(a_{});", i));
            }
        }
        const std::string& name = resolved.declaration->name;
        writer.line(c_comment(fmt::format("The runtime calls {} as `{}`.", name, resolved.symbol)));
        writer.open(fmt::format("static vorpa_obj {}({}) {{", wrapper_symbol(program, name),
                                params.empty() ? std::string("void") : params));
        // Retains come before the call and releases after it, so every argument stays alive while
        // the definition runs.
        for (const std::string& retain : retains)
            writer.line(retain);
        writer.line(
            fmt::format("vorpa_obj r = {}({});", c_declaration_symbol(program, name), args));
        for (const std::string& release : releases)
            writer.line(release);
        writer.line("return r;");
        writer.close("}");
        writer.line("");
    }
    return {};
}

void write_c_program_initializer(SourceWriter& writer, const driver::Success& success,
                                 const CProgramContext& program) {
    const std::string& prefix = program.prefix;
    // Returns 1 only so that the lazy bits cell has a value to store; initialize discards it.
    writer.open(fmt::format("static uint64_t {}initialize_once(void) {{", prefix));
    writer.line(c_comment(
        "A runtime of another C ABI version does not define vorpa_abi_v2: linking fails."));
    writer.line("if (vorpa_abi_v2() != VORPA_ABI_VERSION) vorpa_panic_unreachable();");
    writer.line(
        c_comment("Initializers may call the host's operations: every facility must be provided."));
    writer.line(prefix + "check_facilities();");
    // If resolution fails here, no export is registered; the error itself is returned by
    // write_c_export_wrappers.
    if (auto exports = resolve_runtime_exports(success)) {
        for (const ResolvedRuntimeExport& resolved : *exports) {
            writer.line(fmt::format(
                "vorpa_register_export({}, {});", c_string_literal(resolved.symbol),
                c_function_address(wrapper_symbol(program, resolved.declaration->name))));
        }
    }
    for (const bir::Module& module : program.program.modules) {
        write_module_initializers(writer, program, module);
    }
    writer.line("vorpa_end_initialization();");
    writer.line("return 1;");
    writer.close("}");
    // The lazy cell guards initialize_once, so concurrent or repeated calls to initialize run it
    // once.
    writer.line(fmt::format("static vorpa_lazy_bits {}initialized;", prefix));
    writer.line(
        c_comment("Initializes the program; concurrent and repeated calls initialize it once."));
    writer.open(fmt::format("void {}initialize(void) {{", prefix));
    writer.line(
        fmt::format("(void)vorpa_lazy_bits_get(&{0}initialized, {0}initialize_once);", prefix));
    writer.close("}");
    writer.line("");
}

}  // namespace vorpa::codegen::c
