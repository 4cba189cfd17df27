/*
 * Writes the Rust body of one IR declaration as calls into the `rt` runtime, naming each variable
 * `x_{index}`. `compile_block` walks the statements: a let goes to `compile_let` by expression
 * kind, a join opens a labelled block, and other statements go to `compile_statement`. The
 * terminator comes last. `BodyContext` carries the variable types that a case needs and the join
 * points currently in scope. With `tail_loop` set, a self tail call becomes parameter reassignment
 * and `continue 'tail`. Failures come back as `CodegenError`: adapter errors for unsupported
 * shapes, internal errors for inconsistent IR.
 */
#include "codegen/rust/body_code.h"

#include <charconv>

#include <fmt/format.h>

#include "codegen/core/body_shapes.h"
#include "codegen/core/names.h"
#include "codegen/rust/rust_syntax.h"
#include "error/try.h"
#include "platform/overloaded.h"
#include "platform/text.h"

namespace vorpa::codegen::rust {

namespace {

using bir::IrType;
using Failure = std::unexpected<error::CodegenError>;
using Written = std::expected<void, error::CodegenError>;

// Tags the message with the declaration being compiled.
error::CodegenError adapter(const BodyContext& context, std::string message) {
    return error::adapter_error(context.declaration.name, std::move(message));
}

// Every argument that is not a variable becomes the boxed 0.
std::string arg_text(const bir::Arg& arg) {
    if (const auto* var = std::get_if<bir::Arg::Var>(&arg.kind)) {
        return fmt::format("x_{}", var->index);
    }
    return "rt::lean_box(0)";
}

std::string joined_args(std::span<const bir::Arg> args) {
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out += ", ";
        out += arg_text(args[i]);
    }
    return out;
}

// Builds the runtime accessor name "lean_ctor_{operation}_{suffix}". A type with no accessor
// suffix is an internal error rather than an adapter error.
std::expected<std::string, error::CodegenError> scalar_accessor(IrType type,
                                                                std::string_view operation) {
    const auto suffix = ir_accessor_suffix(type);
    if (!suffix) {
        return Failure(error::internal_error(
            fmt::format("scalar field access at type {}", bir::printed_name(type))));
    }
    return fmt::format("lean_ctor_{}_{}", operation, *suffix);
}

// The constructor's fields, stored one by one; an erased argument is the boxed 0.
void write_ctor_fields(SourceWriter& writer, std::string_view target,
                       std::span<const bir::Arg> args) {
    // Fields are set in argument order, with field i taking argument i.
    for (std::size_t i = 0; i < args.size(); ++i) {
        writer.line(fmt::format("rt::lean_ctor_set({}, {}, {});", target, i, arg_text(args[i])));
    }
}

// A decimal natural number of at most 64 bits, with an optional leading "+".
std::optional<std::uint64_t> small_decimal(std::string_view digits) {
    // `from_chars` does not accept a leading "+", so it is removed first. Empty text, overflow or
    // trailing characters give nothing. For example, "+42" gives 42, while "18446744073709551616"
    // overflows 64 bits and gives nothing.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

// Counts decode steps, with one count for each call whether or not `valid` is cleared. For
// example, "héllo" is six bytes and gives 5. The count goes to `lean_mk_string_unchecked` as the
// string's length.
std::size_t scalar_value_count(std::string_view text) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        bool valid = true;
        platform::decode_utf8(text, pos, valid);
        ++count;
    }
    return count;
}

// The argument count must equal the callee's parameter count. A boxed variant with more arguments
// than `kClosureMaxArgs` receives every argument through one array pointer. Otherwise, arguments
// whose parameter is Void are dropped from the call.
Written compile_call(BodyContext& context, SourceWriter& writer, std::string_view target,
                     IrType type, const bir::Expr::Fap& fap) {
    auto callee = lookup_declaration(context.declarations, fap.function);
    if (!callee) return Failure(callee.error());
    const bir::Declaration& c = **callee;
    if (fap.args.size() != c.params.size()) {
        return Failure(error::internal_error(
            fmt::format("{} applied to {} arguments", c.name, fap.args.size())));
    }
    std::string call;
    if (fap.args.size() > kClosureMaxArgs && c.name.ends_with("._boxed")) {
        call = fmt::format("{}([{}].as_mut_ptr())", mangle_c_symbol(c.name), joined_args(fap.args));
    } else {
        std::string args;
        for (std::size_t i = 0; i < fap.args.size(); ++i) {
            if (c.params[i].ty == IrType::Void) continue;
            if (!args.empty()) args += ", ";
            args += arg_text(fap.args[i]);
        }
        call = fmt::format("{}({})", mangle_c_symbol(c.name), args);
    }
    writer.line(fmt::format("let {}: {} = {};", target, ir_rust_type(type), call));
    return {};
}

// Refused unless every parameter of the callee is boxed and not Void. Beyond `kClosureMaxArgs`
// parameters, the callee must also be a boxed variant. The closure records the full arity and the
// count of fixed arguments. The captured arguments then fill slots 0 to n-1.
Written compile_partial_application(BodyContext& context, SourceWriter& writer,
                                    std::string_view target, const bir::Expr::Pap& pap) {
    auto callee = lookup_declaration(context.declarations, pap.function);
    if (!callee) return Failure(callee.error());
    const bir::Declaration& c = **callee;
    if (c.params.size() > kClosureMaxArgs && !c.name.ends_with("._boxed")) {
        return Failure(adapter(context, fmt::format("closure over {}, which has more than 16 "
                                                    "parameters but is not a boxed variant",
                                                    pap.function)));
    }
    for (const bir::Param& param : c.params) {
        if (bir::is_unboxed(param.ty) || param.ty == IrType::Void) {
            return Failure(adapter(
                context,
                fmt::format("closure over {}, whose parameters are not all boxed", pap.function)));
        }
    }
    writer.line(fmt::format("let {}: Obj = rt::lean_alloc_closure({} as *const (), {}, {});",
                            target, mangle_c_symbol(c.name), c.params.size(), pap.args.size()));
    for (std::size_t i = 0; i < pap.args.size(); ++i) {
        writer.line(
            fmt::format("rt::lean_closure_set({}, {}, {});", target, i, arg_text(pap.args[i])));
    }
    return {};
}

// UInt8 and UInt16 widen to usize and box as plain scalars. Wider integers and floats use their
// own box functions, and any other type is an adapter error.
std::expected<std::string, error::CodegenError> box_text(const BodyContext& context, IrType type,
                                                         std::uint32_t var) {
    switch (type) {
        case IrType::Float:
            return fmt::format("rt::lean_box_float(x_{})", var);
        case IrType::Float32:
            return fmt::format("rt::lean_box_float32(x_{})", var);
        case IrType::UInt8:
        case IrType::UInt16:
            return fmt::format("rt::lean_box(x_{} as usize)", var);
        case IrType::UInt32:
            return fmt::format("rt::lean_box_uint32(x_{})", var);
        case IrType::UInt64:
            return fmt::format("rt::lean_box_uint64(x_{})", var);
        case IrType::USize:
            return fmt::format("rt::lean_box_usize(x_{})", var);
        default:
            return Failure(adapter(
                context, fmt::format("box of non-scalar type {}", bir::printed_name(type))));
    }
}

// The inverse of `box_text`: UInt8 and UInt16 are unboxed as usize and cast back to their Rust
// type.
std::expected<std::string, error::CodegenError> unbox_text(const BodyContext& context, IrType type,
                                                           std::uint32_t var) {
    switch (type) {
        case IrType::Float:
            return fmt::format("rt::lean_unbox_float(x_{})", var);
        case IrType::Float32:
            return fmt::format("rt::lean_unbox_float32(x_{})", var);
        case IrType::UInt8:
        case IrType::UInt16:
            return fmt::format("rt::lean_unbox(x_{}) as {}", var, ir_rust_type(type));
        case IrType::UInt32:
            return fmt::format("rt::lean_unbox_uint32(x_{})", var);
        case IrType::UInt64:
            return fmt::format("rt::lean_unbox_uint64(x_{})", var);
        case IrType::USize:
            return fmt::format("rt::lean_unbox_usize(x_{})", var);
        default:
            return Failure(adapter(
                context, fmt::format("unbox into non-scalar type {}", bir::printed_name(type))));
    }
}

// A string literal passes its bytes and its code point count.
Written compile_literal(const BodyContext& context, SourceWriter& writer, std::string_view target,
                        IrType type, const bir::Literal& literal) {
    if (const auto* str = std::get_if<bir::Literal::Str>(&literal.kind)) {
        writer.line(fmt::format("let {}: Obj = rt::lean_mk_string_unchecked({}, {});", target,
                                rust_byte_string_literal(str->value),
                                scalar_value_count(str->value)));
        return {};
    }
    const std::string& digits = std::get<bir::Literal::Num>(literal.kind).value;
    if (type == IrType::Float || type == IrType::Float32) {
        return Failure(adapter(context, "numeric literal of floating-point type"));
    }
    // An unboxed integer is written as the digits followed by the Rust type name, used as a
    // literal suffix.
    if (bir::is_unboxed(type)) {
        writer.line(fmt::format("let {}: {} = {}{};", target, ir_rust_type(type), digits,
                                ir_rust_type(type)));
        return {};
    }
    const auto value = small_decimal(digits);
    // The usize path is used when the value parses and either has fewer than 10 digits or is below
    // 2^32. For example, "4294967295" has 10 digits but is below 2^32, so it uses
    // `lean_usize_to_nat`. "4294967296" instead goes through `lean_cstr_to_nat` as a string, as
    // does any value past 64 bits.
    if (value && (digits.size() < 10 || *value < (std::uint64_t{1} << 32))) {
        writer.line(fmt::format("let {}: Obj = rt::nat::lean_usize_to_nat({});", target, digits));
    } else {
        writer.line(fmt::format("let {}: Obj = rt::nat::lean_cstr_to_nat({});", target,
                                rust_string_literal(digits)));
    }
    return {};
}

Written compile_let(BodyContext& context, SourceWriter& writer, std::uint32_t var, IrType type,
                    const bir::Expr& expr) {
    const std::string target = fmt::format("x_{}", var);
    return std::visit(
        Overloaded{
            [&](const bir::Expr::Ctor& e) -> Written {
                // A constructor with no object, usize or scalar fields is just its boxed tag and
                // allocates nothing. For example, tag 1 gives "rt::lean_box(1)".
                const bir::CtorInfo& info = *e.info;
                if (info.size == 0 && info.usize == 0 && info.ssize == 0) {
                    writer.line(fmt::format("let {}: Obj = rt::lean_box({});", target, info.tag));
                    return {};
                }
                writer.line(fmt::format("let {}: Obj = {};", target, rust_alloc_ctor_expr(info)));
                write_ctor_fields(writer, target, e.args);
                return {};
            },
            [&](const bir::Expr::Reset& e) -> Written {
                // An exclusive object releases its first `e.fields` fields and is kept for reuse.
                // A shared one loses its reference and is replaced by the boxed 0, which `Reuse`
                // later detects with `lean_is_scalar`.
                writer.open(
                    fmt::format("let {}: Obj = if rt::lean_is_exclusive(x_{}) {{", target, e.var));
                for (std::uint32_t i = 0; i < e.fields; ++i) {
                    writer.line(fmt::format("rt::lean_ctor_release(x_{}, {});", e.var, i));
                }
                writer.line(fmt::format("x_{}", e.var));
                writer.close("} else {");
                // Raises the indent again for the else branch's body, since `close` wrote the "}
                // else {" line at the outer level.
                writer.indent += 1;
                writer.line(fmt::format("rt::lean_dec_ref(x_{});", e.var));
                writer.line("rt::lean_box(0)");
                writer.close("};");
                return {};
            },
            [&](const bir::Expr::Reuse& e) -> Written {
                // A scalar, left by a reset that could not keep the object, gets a fresh
                // allocation. Otherwise the old memory is reused, with the tag rewritten only when
                // `update_header` is set. The fields are stored after the whole if, whichever
                // branch produced the object.
                writer.open(
                    fmt::format("let {}: Obj = if rt::lean_is_scalar(x_{}) {{", target, e.var));
                writer.line(rust_alloc_ctor_expr(*e.info));
                writer.close("} else {");
                writer.indent += 1;
                if (e.update_header) {
                    writer.line(
                        fmt::format("rt::lean_ctor_set_tag(x_{}, {});", e.var, e.info->tag));
                }
                writer.line(fmt::format("x_{}", e.var));
                writer.close("};");
                write_ctor_fields(writer, target, e.args);
                return {};
            },
            [&](const bir::Expr::Proj& e) -> Written {
                writer.line(fmt::format("let {}: Obj = rt::lean_ctor_get(x_{}, {});", target, e.var,
                                        e.index));
                return {};
            },
            [&](const bir::Expr::Uproj& e) -> Written {
                writer.line(fmt::format("let {}: usize = rt::lean_ctor_get_usize(x_{}, {});",
                                        target, e.var, e.index));
                return {};
            },
            [&](const bir::Expr::Sproj& e) -> Written {
                // The accessor and the Rust type come from the let's own type, and the offset is
                // built from `e.fields` and `e.offset`.
                auto accessor = scalar_accessor(type, "get");
                if (!accessor) return Failure(accessor.error());
                writer.line(fmt::format("let {}: {} = rt::{}(x_{}, {});", target,
                                        ir_rust_type(type), *accessor, e.var,
                                        rust_size_expr(e.fields, e.offset)));
                return {};
            },
            [&](const bir::Expr::Fap& e) -> Written {
                return compile_call(context, writer, target, type, e);
            },
            [&](const bir::Expr::Pap& e) -> Written {
                return compile_partial_application(context, writer, target, e);
            },
            [&](const bir::Expr::Ap& e) -> Written {
                // Up to `kClosureMaxArgs` arguments use the fixed-arity apply. More arguments go
                // as one slice to `lean_apply_m`.
                if (e.args.size() <= kClosureMaxArgs) {
                    writer.line(fmt::format("let {}: Obj = rt::lean_apply_{}(x_{}, {});", target,
                                            e.args.size(), e.var, joined_args(e.args)));
                } else {
                    writer.line(fmt::format("let {}: Obj = rt::lean_apply_m(x_{}, &[{}]);", target,
                                            e.var, joined_args(e.args)));
                }
                return {};
            },
            [&](const bir::Expr::Box& e) -> Written {
                auto text = box_text(context, e.ty, e.var);
                if (!text) return Failure(text.error());
                writer.line(fmt::format("let {}: Obj = {};", target, *text));
                return {};
            },
            [&](const bir::Expr::Unbox& e) -> Written {
                auto text = unbox_text(context, type, e.var);
                if (!text) return Failure(text.error());
                writer.line(fmt::format("let {}: {} = {};", target, ir_rust_type(type), *text));
                return {};
            },
            [&](const bir::Expr::Lit& e) -> Written {
                return compile_literal(context, writer, target, type, e.literal);
            },
            [&](const bir::Expr::IsShared& e) -> Written {
                // Yields 1 when the object is shared, meaning not exclusive, and 0 otherwise.
                writer.line(fmt::format("let {}: u8 = (!rt::lean_is_exclusive(x_{})) as u8;",
                                        target, e.var));
                return {};
            },
        },
        expr.kind);
}

// All new values go into temporaries before any parameter is assigned, because an argument may
// read a parameter that is about to change. For example, a call f(x_2, x_1) with parameters x_1
// and x_2 would, if assigned directly, lose x_1 before `x_2 = x_1` ran. Void parameters are
// skipped.
void compile_self_tail_call(const bir::Declaration& declaration, SourceWriter& writer,
                            std::span<const bir::Arg> args) {
    std::vector<std::pair<const bir::Param*, const bir::Arg*>> pairs;
    for (std::size_t i = 0; i < std::min(args.size(), declaration.params.size()); ++i) {
        if (declaration.params[i].ty != IrType::Void)
            pairs.emplace_back(&declaration.params[i], &args[i]);
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        writer.line(fmt::format("let t_{}: {} = {};", i, ir_rust_type(pairs[i].first->ty),
                                arg_text(*pairs[i].second)));
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        writer.line(fmt::format("x_{} = t_{};", pairs[i].first->var, i));
    }
    writer.line("continue 'tail;");
}

Written compile_statement(BodyContext& context, SourceWriter& writer, const bir::Stmt& stmt) {
    return std::visit(
        Overloaded{
            [&](const bir::Stmt::Set& s) -> Written {
                writer.line(fmt::format("rt::lean_ctor_set(x_{}, {}, {});", s.var, s.index,
                                        arg_text(s.arg)));
                return {};
            },
            [&](const bir::Stmt::SetTag& s) -> Written {
                writer.line(fmt::format("rt::lean_ctor_set_tag(x_{}, {});", s.var, s.tag));
                return {};
            },
            [&](const bir::Stmt::Uset& s) -> Written {
                writer.line(fmt::format("rt::lean_ctor_set_usize(x_{}, {}, x_{});", s.var, s.index,
                                        s.value));
                return {};
            },
            [&](const bir::Stmt::Sset& s) -> Written {
                auto accessor = scalar_accessor(s.ty, "set");
                if (!accessor) return Failure(accessor.error());
                writer.line(fmt::format("rt::{}(x_{}, {}, x_{});", *accessor, s.var,
                                        rust_size_expr(s.index, s.offset), s.value));
                return {};
            },
            [&](const bir::Stmt::Inc& s) -> Written {
                // A persistent object gets no reference-count change. A checked increment calls
                // `lean_inc`; an unchecked one calls `lean_inc_ref`.
                if (s.persistent) return {};
                if (s.count == 1) {
                    writer.line(fmt::format("rt::{}(x_{});",
                                            s.checked ? "lean_inc" : "lean_inc_ref", s.var));
                } else {
                    writer.line(fmt::format("rt::{}(x_{}, {});",
                                            s.checked ? "lean_inc_n" : "lean_inc_ref_n", s.var,
                                            s.count));
                }
                return {};
            },
            [&](const bir::Stmt::Dec& s) -> Written {
                // The count is checked before persistence, so even a persistent decrement by more
                // than one is refused.
                if (s.count != 1) return Failure(adapter(context, "decrement by more than one"));
                if (s.persistent) return {};
                writer.line(
                    fmt::format("rt::{}(x_{});", s.checked ? "lean_dec" : "lean_dec_ref", s.var));
                return {};
            },
            [&](const bir::Stmt::Del& s) -> Written {
                writer.line(fmt::format("rt::lean_del_object(x_{});", s.var));
                return {};
            },
            [&](const auto&) -> Written { return {}; },  // let and join: compile_block's
        },
        stmt.kind);
}

// An unboxed scrutinee is matched as its value; an object is matched by its tag. The last
// alternative and any default alternative use "_", which keeps the Rust match exhaustive. For
// example, alternatives with tags 0 and 1 give "0 => {...}" and "_ => {...}".
Written compile_case(BodyContext& context, SourceWriter& writer, const bir::Terminator::Case& c) {
    const auto type = context.variable_types.find(c.var);
    if (type == context.variable_types.end()) {
        return Failure(error::internal_error(
            fmt::format("case on unknown variable x_{} in {}", c.var, context.declaration.name)));
    }
    const std::string scrutinee = bir::is_unboxed(type->second)
                                      ? fmt::format("x_{}", c.var)
                                      : fmt::format("rt::lean_obj_tag(x_{})", c.var);
    writer.open(fmt::format("match {} {{", scrutinee));
    for (std::size_t i = 0; i < c.alts.size(); ++i) {
        const bir::Alt& alt = c.alts[i];
        const auto* ctor = std::get_if<bir::Alt::Ctor>(&alt.kind);
        const std::string pattern =
            !ctor || i + 1 == c.alts.size() ? std::string("_") : std::to_string(ctor->info.tag);
        writer.open(pattern + " => {");
        // Types recorded inside one arm are dropped afterwards, so a sibling arm does not see
        // another arm's lets.
        const auto saved = context.variable_types;
        const bir::Block& body = ctor ? ctor->body : std::get<bir::Alt::Default>(alt.kind).body;
        VORPA_TRY(compile_block(context, writer, body.stmts, body.terminator));
        context.variable_types = saved;
        writer.close("}");
    }
    writer.close("}");
    return {};
}

Written compile_terminator(BodyContext& context, SourceWriter& writer,
                           const bir::Terminator& terminator) {
    return std::visit(
        Overloaded{
            [&](const bir::Terminator::Ret& t) -> Written {
                writer.line(fmt::format("return {};", arg_text(t.arg)));
                return {};
            },
            [&](const bir::Terminator::Jmp& t) -> Written {
                const auto join = context.join_points.find(t.id);
                if (join == context.join_points.end()) {
                    return Failure(error::internal_error(
                        fmt::format("jump to block_{} outside its scope in {}", t.id,
                                    context.declaration.name)));
                }
                // The join point's parameters are assigned before the `break`. The join body is
                // written after the labelled block, so it runs next with those values.
                const bir::List<bir::Param>& params = *join->second;
                for (std::size_t i = 0; i < std::min(params.size(), t.args.size()); ++i) {
                    writer.line(fmt::format("x_{} = {};", params[i].var, arg_text(t.args[i])));
                }
                writer.line(fmt::format("break 'b{};", t.id));
                return {};
            },
            [&](const bir::Terminator::Unreachable&) -> Written {
                writer.line("rt::lean_internal_panic_unreachable();");
                return {};
            },
            [&](const bir::Terminator::Case& t) -> Written {
                return compile_case(context, writer, t);
            },
        },
        terminator.kind);
}

}  // namespace

BodyContext::BodyContext(const DeclarationMap& declarations, const bir::Declaration& declaration,
                         bool tail_loop)
    : declarations(declarations), declaration(declaration), tail_loop(tail_loop) {
    // Parameters are typed from the start, so a case on a parameter finds its type.
    for (const bir::Param& param : declaration.params)
        variable_types[param.var] = param.ty;
}

Written compile_block(BodyContext& context, SourceWriter& writer, std::span<const bir::Stmt> stmts,
                      const bir::Terminator& terminator) {
    // Only set when `tail_loop` is on and the statements end in a self call that
    // `self_tail_call_let` recognises.
    const bir::Stmt::Let* tail_call =
        context.tail_loop ? self_tail_call_let(context.declaration.name, stmts, terminator)
                          : nullptr;
    for (std::size_t i = 0; i < stmts.size(); ++i) {
        const bir::Stmt& stmt = stmts[i];
        if (const auto* let = std::get_if<bir::Stmt::Let>(&stmt.kind)) {
            if (let == tail_call) {
                compile_self_tail_call(context.declaration, writer,
                                       std::get<bir::Expr::Fap>(let->expr->kind).args);
                // The tail call replaces that let and the terminator, so nothing after it is
                // compiled.
                return {};
            }
            VORPA_TRY(compile_let(context, writer, let->var, let->ty, *let->expr));
            // Recorded after compiling, so a later case on this variable knows whether it is
            // unboxed.
            context.variable_types[let->var] = let->ty;
        } else if (const auto* join = std::get_if<bir::Stmt::Join>(&stmt.kind)) {
            for (const bir::Param& param : join->params) {
                writer.line(fmt::format("let mut x_{}: {};", param.var, ir_rust_type(param.ty)));
                context.variable_types[param.var] = param.ty;
            }
            // The rest of this block, with its terminator, goes inside the labelled block, so a
            // jump there leaves by `break 'b{id}`. The join point is then removed, and its body is
            // compiled after the block in the position that the break reaches.
            writer.open(fmt::format("'b{}: {{", join->id));
            context.join_points[join->id] = &join->params;
            VORPA_TRY(compile_block(context, writer, stmts.subspan(i + 1), terminator));
            writer.close("}");
            context.join_points.erase(join->id);
            return compile_block(context, writer, join->body->stmts, join->body->terminator);
        } else
            VORPA_TRY(compile_statement(context, writer, stmt));
    }
    return compile_terminator(context, writer, terminator);
}

std::expected<const bir::Declaration*, error::CodegenError> lookup_declaration(
    const DeclarationMap& declarations, std::string_view name) {
    if (const auto found = declarations.find(name); found != declarations.end()) {
        return found->second;
    }
    // A name missing from the map is an internal error, printed as a Rust string literal.
    return Failure(error::internal_error(
        fmt::format("reference to unknown declaration {}", rust_string_literal(name))));
}

std::string rust_alloc_ctor_expr(const bir::CtorInfo& info) {
    // Tag, count of object fields, then the scalar area size built from the usize count and
    // `ssize`.
    return fmt::format("rt::lean_alloc_ctor({}, {}, {})", info.tag, info.size,
                       rust_size_expr(info.usize, info.ssize));
}

}  // namespace vorpa::codegen::rust
