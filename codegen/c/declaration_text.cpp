/*
 * Writes one Bridge IR declaration of a module as C text through a SourceWriter. The code picks
 * the output by the declaration's form. A name in program.initialized becomes a getter over a cell
 * that an initializer fills. A Function body with parameters becomes a C function, and one without
 * parameters becomes a constant computed once on first use. Any other body becomes a wrapper that
 * forwards to the target of its resolved extern. c_prototype is the single source of every
 * signature, so the prototypes written by write_c_prototypes match the definitions. Symbol names
 * are derived from program.prefix so that other files can name them.
 */
#include "codegen/c/declaration_text.h"

#include <fmt/format.h>

#include "codegen/c/body_text.h"
#include "codegen/c/c_syntax.h"
#include "codegen/core/extern_calls.h"
#include "codegen/core/names.h"
#include "error/try.h"
#include "platform/overloaded.h"

namespace vorpa::codegen::c {

namespace {

using bir::IrType;
using Failure = std::unexpected<error::CodegenError>;

// The cell's name is "{prefix}I_{mangled name}". The getter defines the cell and
// write_c_prototypes declares it extern, both through this function, so the two always agree.
std::string cell_symbol(const CProgramContext& program, std::string_view name) {
    return program.prefix + "I_" + mangle_c_symbol(name);
}

// Unboxed results are stored as 64 bits; every other result is stored as an object cell.
std::string_view cell_type(IrType result) {
    return bir::is_unboxed(result) ? "vorpa_init_bits" : "vorpa_init_obj";
}

// A scalar as the 64 bits of a cell, and back.
std::string to_bits(IrType type, std::string_view value) {
    // Float and Float32 go through the runtime's vorpa_bits_of_* helpers. Any other scalar is
    // widened with a cast, and from_bits narrows it back with a cast to its C type; for example,
    // UInt8 gives "(uint8_t)(bits)".
    if (type == IrType::Float) return fmt::format("vorpa_bits_of_double({})", value);
    if (type == IrType::Float32) return fmt::format("vorpa_bits_of_float({})", value);
    return fmt::format("(uint64_t)({})", value);
}

std::string from_bits(IrType type, std::string_view bits) {
    if (type == IrType::Float) return fmt::format("vorpa_double_of_bits({})", bits);
    if (type == IrType::Float32) return fmt::format("vorpa_float_of_bits({})", bits);
    return fmt::format("({})({})", c_type_name(type), bits);
}

void write_initialization_getter(const CProgramContext& program, SourceWriter& writer,
                                 const bir::Declaration& declaration) {
    const std::string cell = cell_symbol(program, declaration.name);
    writer.open(c_prototype(program, declaration) + " {");
    if (bir::is_unboxed(declaration.result)) {
        writer.line("return " +
                    from_bits(declaration.result, "vorpa_init_bits_get(&" + cell + ")") + ";");
    } else {
        writer.line("return vorpa_init_obj_get(&" + cell + ");");
    }
    writer.close("}");
    // The cell is defined after its getter, without static, so the extern declaration from
    // write_c_prototypes can refer to it from other files. Its last initializer is the
    // declaration's name as a C string literal.
    writer.line(fmt::format("{} {} = {{0, 0, {}}};", cell_type(declaration.result), cell,
                            c_string_literal(declaration.name)));
    writer.line("");
}

std::expected<void, error::CodegenError> write_function(const CProgramContext& program,
                                                        SourceWriter& writer,
                                                        const bir::Declaration& declaration,
                                                        const bir::Block& block) {
    // A boxed function reads its parameters from args by position. A void parameter has no C value
    // to read, so it is refused before anything is written.
    const bool boxed = is_boxed(declaration);
    if (boxed) {
        for (const bir::Param& param : declaration.params) {
            if (param.ty == IrType::Void) {
                return Failure(error::adapter_error(declaration.name,
                                                    "boxed declaration with `void` parameters"));
            }
        }
    }
    // When the body calls itself in tail position, prepare_body is told so. The "_start:" label is
    // placed after the locals, so a jump to it re-enters the statements without passing the
    // declarations again.
    const bool self_tail_calls = has_self_tail_call(declaration.name, block);
    writer.open(c_prototype(program, declaration) + " {");
    auto body = prepare_body(program, declaration, block, self_tail_calls);
    if (!body) return Failure(body.error());
    if (boxed) {
        // The index i counts every parameter, so it matches the caller's array position. For
        // example, parameters with vars 4 and 7 become "vorpa_obj x_4 = args[0];" and "vorpa_obj
        // x_7 = args[1];".
        for (std::size_t i = 0; i < declaration.params.size(); ++i) {
            writer.line(fmt::format("vorpa_obj x_{} = args[{}];", declaration.params[i].var, i));
        }
    }
    // Parameters the body never reads get a "(void)" statement to avoid unused-parameter warnings.
    // Void parameters are skipped because c_prototype leaves them out of the signature.
    for (const bir::Param& param : declaration.params) {
        if (param.ty != IrType::Void && !body->used.contains(param.var)) {
            writer.line(fmt::format("(void)x_{};", param.var));
        }
    }
    write_c_locals(*body, writer);
    if (self_tail_calls) writer.line("_start:");
    VORPA_TRY(write_c_block(writer, *body, block.stmts, block.terminator));
    writer.close("}");
    writer.line("");
    return {};
}

std::expected<void, error::CodegenError> write_constant(const CProgramContext& program,
                                                        SourceWriter& writer,
                                                        const bir::Declaration& declaration,
                                                        const bir::Block& block) {
    const std::string c_type(c_type_name(declaration.result));
    const std::string function = c_declaration_symbol(program, declaration.name);
    // "{symbol}__init" computes the constant's value. The getter defined below hands that function
    // to the runtime's lazy cell, so the body runs on first access rather than at load time.
    // prepare_body is given false, so no tail-call label is prepared here.
    writer.open("static " + c_type + " " + function + "__init(void) {");
    auto body = prepare_body(program, declaration, block, false);
    if (!body) return Failure(body.error());
    write_c_locals(*body, writer);
    VORPA_TRY(write_c_block(writer, *body, block.stmts, block.terminator));
    writer.close("}");
    // A lazy bits cell holds a uint64_t. So __init_bits converts the value to bits with to_bits,
    // and the getter converts it back with from_bits. For a Float constant f, the getter returns
    // vorpa_double_of_bits(vorpa_lazy_bits_get(&f__cell, f__init_bits)).
    if (bir::is_unboxed(declaration.result)) {
        writer.line("static vorpa_lazy_bits " + function + "__cell;");
        writer.open("static uint64_t " + function + "__init_bits(void) {");
        writer.line("return " + to_bits(declaration.result, function + "__init()") + ";");
        writer.close("}");
        writer.open(c_prototype(program, declaration) + " {");
        writer.line("return " +
                    from_bits(declaration.result, "vorpa_lazy_bits_get(&" + function + "__cell, " +
                                                      function + "__init_bits)") +
                    ";");
        writer.close("}");
    } else {
        writer.line("static vorpa_lazy_obj " + function + "__cell;");
        writer.open(c_prototype(program, declaration) + " {");
        writer.line("return vorpa_lazy_obj_get(&" + function + "__cell, " + function + "__init);");
        writer.close("}");
    }
    writer.line("");
    return {};
}

std::expected<void, error::CodegenError> write_extern(const CProgramContext& program,
                                                      SourceWriter& writer,
                                                      const bir::Declaration& declaration) {
    // check_resolved_externs supplies the call's target, the order of its arguments, and which
    // variables to increment before the call and decrement after it. A failure returns here,
    // before anything is written.
    auto call = check_resolved_externs(program.resolution, declaration, [&](std::string_view name) {
        return program.program.declaration(name);
    });
    if (!call) return Failure(call.error());
    // A LeanExport target calls another compiled declaration's symbol. A Runtime target calls
    // "vorpa_" followed by the primitive's name. An Application target calls the boundary file's
    // host shim for this declaration.
    const std::string target = std::visit(
        Overloaded{
            [&](const ExternCall::LeanExport& e) { return c_declaration_symbol(program, e.name); },
            [](const ExternCall::Runtime& r) { return "vorpa_" + std::string(r.primitive->name); },
            [&](const ExternCall::Application&) {
                return host_shim_symbol(program, declaration.name);
            },
        },
        call->target);
    writer.open(c_prototype(program, declaration) + " {");
    for (const bir::Param& param : declaration.params) {
        if (param.ty == IrType::Erased) writer.line(fmt::format("(void)x_{};", param.var));
    }
    // The vorpa_inc lines come before the call and the vorpa_dec lines after it, exactly as
    // check_resolved_externs lists them.
    for (std::uint32_t variable : call->inc_before)
        writer.line(fmt::format("vorpa_inc(x_{});", variable));
    std::string args;
    for (std::size_t i = 0; i < call->params.size(); ++i) {
        if (i > 0) args += ", ";
        args += fmt::format("x_{}", call->params[i]);
    }
    // The result is held in r so that the decrements can run between the call and the return.
    writer.line(fmt::format("{} r = {}({});", c_type_name(declaration.result), target, args));
    for (std::uint32_t variable : call->dec_after)
        writer.line(fmt::format("vorpa_dec(x_{});", variable));
    writer.line("return r;");
    writer.close("}");
    writer.line("");
    return {};
}

}  // namespace

std::string host_shim_symbol(const CProgramContext& program, std::string_view name) {
    return program.prefix + "host_" + mangle_c_symbol(name);
}

// For example, parameters (Erased x_1, UInt32 x_2) with an Object result give "vorpa_obj
// {prefix}host_{m}(uint32_t x_2)". The result type is written even when it is Void.
std::string host_shim_signature(const CProgramContext& program,
                                const bir::Declaration& declaration) {
    std::string params;
    for (const bir::Param& param : declaration.params) {
        if (param.ty == IrType::Erased || param.ty == IrType::Void) continue;
        if (!params.empty()) params += ", ";
        params += fmt::format("{} x_{}", c_type_name(param.ty), param.var);
    }
    return fmt::format("{} {}({})", c_type_name(declaration.result),
                       host_shim_symbol(program, declaration.name),
                       params.empty() ? std::string("void") : params);
}

std::string c_prototype(const CProgramContext& program, const bir::Declaration& declaration) {
    const std::string head = fmt::format("{} {}", c_type_name(declaration.result),
                                         c_declaration_symbol(program, declaration.name));
    const bool function_body = std::holds_alternative<bir::Body::Function>(declaration.body.kind);
    // Cells are checked first, so a name in program.initialized always gets "(void)".
    // write_c_declaration refuses such a declaration if it has parameters. A Function body with no
    // parameters is a lazy constant, so it also takes no arguments.
    if (program.initialized.contains(declaration.name) ||
        (function_body && declaration.params.empty())) {
        return head + "(void)";
    }
    if (is_boxed(declaration)) return head + "(vorpa_obj *args)";
    std::string params;
    for (const bir::Param& param : declaration.params) {
        if (param.ty == IrType::Void) continue;
        if (!params.empty()) params += ", ";
        // For example, (Object x_0, Void x_1, Float x_2) gives "(vorpa_obj x_0, double x_2)". When
        // every parameter is void, the list is "void".
        params += fmt::format("{} x_{}", c_type_name(param.ty), param.var);
    }
    return head + "(" + (params.empty() ? std::string("void") : params) + ")";
}

void write_c_prototypes(const CProgramContext& program, SourceWriter& writer,
                        std::span<const bir::Declaration> declarations) {
    for (const bir::Declaration& declaration : declarations) {
        // The extern cell declaration comes just before the getter's prototype. This lets any file
        // that includes these prototypes reach the cell by its name.
        if (program.initialized.contains(declaration.name)) {
            writer.line(fmt::format("extern {} {};", cell_type(declaration.result),
                                    cell_symbol(program, declaration.name)));
        }
        writer.line(c_prototype(program, declaration) + ";");
    }
}

std::expected<void, error::CodegenError> write_c_declaration(const CProgramContext& program,
                                                             SourceWriter& writer,
                                                             const bir::Declaration& declaration) {
    writer.line(c_comment("Lean: " + declaration.name));
    // When the declaration was compiled from another name, the source text is looked up under that
    // origin. The "Lean:" comment still shows the declaration's own name.
    const std::string& source_name = declaration.origin ? *declaration.origin : declaration.name;
    if (declaration.origin && *declaration.origin != declaration.name) {
        writer.line(c_comment("Compiled from: " + *declaration.origin));
    }
    if (auto source = declaration_source_text(program.sources, source_name)) {
        writer.line(c_comment("Source: " + *source));
    }
    if (const auto initialized = program.initialized.find(declaration.name);
        initialized != program.initialized.end()) {
        // A cell's getter takes no arguments, so an initialized declaration with parameters is
        // refused. The message names the initializer kind stored in program.initialized.
        if (!declaration.params.empty()) {
            return Failure(error::adapter_error(
                declaration.name,
                fmt::format("`[init {}]` declaration has parameters", initialized->second)));
        }
        write_initialization_getter(program, writer, declaration);
        return {};
    }
    if (const auto* function = std::get_if<bir::Body::Function>(&declaration.body.kind)) {
        return declaration.params.empty()
                   ? write_constant(program, writer, declaration, function->block)
                   : write_function(program, writer, declaration, function->block);
    }
    // Every body kind other than Function is written as an extern wrapper.
    return write_extern(program, writer, declaration);
}

}  // namespace vorpa::codegen::c
