/*
 * Emits the C statements for a compiled declaration's body from its bir blocks. prepare_body first
 * makes two passes over the body. collect_used records every variable some block reads, and
 * collect_types records each let and join-parameter type, refusing a variable bound at two types
 * or a parameter bound again. write_c_locals declares the typed variables, and write_c_block then
 * writes statements in order: join points become labels placed after the code that jumps to them,
 * a self tail call becomes a goto _start, and a case becomes a switch. Failures come back as
 * CodegenError values.
 */
#include "codegen/c/body_text.h"

#include <span>

#include <fmt/format.h>

#include "codegen/c/c_syntax.h"
#include "codegen/core/names.h"
#include "error/try.h"
#include "platform/overloaded.h"
#include "platform/text.h"

namespace vorpa::codegen::c {

namespace {

using bir::IrType;
using Failure = std::unexpected<error::CodegenError>;

// Every bir variable number has the C name x_N, so 7 becomes x_7. The locals that write_c_locals
// declares use the same spelling, so the two must stay in step.
std::string var(std::uint32_t number) {
    return "x_" + std::to_string(number);
}

// Only a Var argument names a value. Every other argument kind is written as vorpa_box(0).
std::string arg_text(const bir::Arg& arg) {
    if (const auto* v = std::get_if<bir::Arg::Var>(&arg.kind)) return var(v->index);
    return "vorpa_box(0)";
}

// An empty vector gives an empty string, so a call with no arguments comes out as f().
std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ", ";
        out += texts[i];
    }
    return out;
}

std::vector<std::string> arg_texts(std::span<const bir::Arg> args) {
    std::vector<std::string> texts;
    texts.reserve(args.size());
    for (const bir::Arg& arg : args)
        texts.push_back(arg_text(arg));
    return texts;
}

// Scalars are the unboxed IR types. A case switches on their value directly, Box and Unbox need
// them, and closures refuse parameters of these types.
bool is_scalar(IrType type) {
    return bir::is_unboxed(type);
}

// The accessor name of a scalar field type, or nothing for a type without one.
std::optional<std::string_view> scalar_accessor(IrType type) {
    // Only these six types have typed get and set accessors. USize and any other type fall to
    // nullopt; usize fields go through vorpa_ctor_get_usize and vorpa_ctor_set_usize instead.
    switch (type) {
        case IrType::Float:
            return "float";
        case IrType::Float32:
            return "float32";
        case IrType::UInt8:
            return "uint8";
        case IrType::UInt16:
            return "uint16";
        case IrType::UInt32:
            return "uint32";
        case IrType::UInt64:
            return "uint64";
        default:
            return std::nullopt;
    }
}

// Builds the runtime accessor name, for example Float32 with "get" gives vorpa_ctor_get_float32. A
// type with no accessor is reported as an internal error, not emitted.
std::expected<std::string, error::CodegenError> scalar_access(IrType type,
                                                              std::string_view operation) {
    const auto accessor = scalar_accessor(type);
    if (!accessor) {
        return Failure(error::internal_error(
            fmt::format("scalar field access at type {}", bir::printed_name(type))));
    }
    return fmt::format("vorpa_ctor_{}_{}", operation, *accessor);
}

// The arguments are the constructor tag, the count of boxed fields, and the scalar area built by
// scalar_offset_text from the usize and ssize counts.
std::string allocation(const bir::CtorInfo& info) {
    return fmt::format("vorpa_alloc_ctor({}, {}, {})", info.tag, info.size,
                       scalar_offset_text(info.usize, info.ssize));
}

// Only variable arguments are recorded; other argument kinds read nothing.
void add_args(std::set<std::uint32_t>& used, std::span<const bir::Arg> args) {
    for (const bir::Arg& arg : args) {
        if (const auto* v = std::get_if<bir::Arg::Var>(&arg.kind)) used.insert(v->index);
    }
}

// Records the variables read by one block's own statements and terminator, without going into join
// bodies or case alternatives. prepare_body calls it once per block through for_each_block. A let
// or join parameter missing from the set later gets a (void) cast, which keeps C from warning
// about an unused variable.
void collect_used(const CProgramContext& program, const bir::Block& block,
                  std::set<std::uint32_t>& used) {
    for (const bir::Stmt& stmt : block.stmts) {
        std::visit(Overloaded{
                       [&](const bir::Stmt::Let& let) {
                           std::visit(Overloaded{
                                          [&](const bir::Expr::Ctor& e) { add_args(used, e.args); },
                                          [&](const bir::Expr::Reset& e) { used.insert(e.var); },
                                          [&](const bir::Expr::Reuse& e) {
                                              used.insert(e.var);
                                              add_args(used, e.args);
                                          },
                                          [&](const bir::Expr::Proj& e) { used.insert(e.var); },
                                          [&](const bir::Expr::Uproj& e) { used.insert(e.var); },
                                          [&](const bir::Expr::Sproj& e) { used.insert(e.var); },
                                          [&](const bir::Expr::Fap& e) {
                                              // Mirrors write_fap. For a known, unboxed callee of
                                              // matching arity, arguments in Void parameter
                                              // positions are left out of the C call, so they do
                                              // not count as reads. In any other case every
                                              // variable argument counts.
                                              const bir::Declaration* callee =
                                                  program.program.declaration(e.function);
                                              if (!callee || is_boxed(*callee) ||
                                                  callee->params.size() != e.args.size()) {
                                                  add_args(used, e.args);
                                                  return;
                                              }
                                              for (std::size_t i = 0; i < e.args.size(); ++i) {
                                                  if (callee->params[i].ty == IrType::Void)
                                                      continue;
                                                  if (const auto* v = std::get_if<bir::Arg::Var>(
                                                          &e.args[i].kind)) {
                                                      used.insert(v->index);
                                                  }
                                              }
                                          },
                                          [&](const bir::Expr::Pap& e) { add_args(used, e.args); },
                                          [&](const bir::Expr::Ap& e) {
                                              used.insert(e.var);
                                              add_args(used, e.args);
                                          },
                                          [&](const bir::Expr::Box& e) { used.insert(e.var); },
                                          [&](const bir::Expr::Unbox& e) { used.insert(e.var); },
                                          [](const bir::Expr::Lit&) {},
                                          [&](const bir::Expr::IsShared& e) { used.insert(e.var); },
                                      },
                                      let.expr->kind);
                       },
                       [](const bir::Stmt::Join&) {},
                       [&](const bir::Stmt::Set& s) {
                           // Set reads both the constructor being written and the stored argument.
                           used.insert(s.var);
                           add_args(used, std::span(&s.arg, 1));
                       },
                       [&](const bir::Stmt::SetTag& s) { used.insert(s.var); },
                       [&](const bir::Stmt::Uset& s) {
                           used.insert(s.var);
                           used.insert(s.value);
                       },
                       [&](const bir::Stmt::Sset& s) {
                           used.insert(s.var);
                           used.insert(s.value);
                       },
                       [&](const bir::Stmt::Inc& s) {
                           // Persistent Inc and Dec emit nothing in write_statement, so they are
                           // not counted as reads.
                           if (!s.persistent) used.insert(s.var);
                       },
                       [&](const bir::Stmt::Dec& s) {
                           if (!s.persistent) used.insert(s.var);
                       },
                       [&](const bir::Stmt::Del& s) { used.insert(s.var); },
                   },
                   stmt.kind);
    }
    // The terminator's reads are the case scrutinee, the returned argument or the jump arguments.
    std::visit(Overloaded{
                   [&](const bir::Terminator::Case& c) { used.insert(c.var); },
                   [&](const bir::Terminator::Ret& r) { add_args(used, std::span(&r.arg, 1)); },
                   [&](const bir::Terminator::Jmp& j) { add_args(used, j.args); },
                   [](const bir::Terminator::Unreachable&) {},
               },
               block.terminator.kind);
}

// Binding a variable again at the same type is accepted. A different type rejects the declaration,
// because one C local x_N can have only one type; for example, x_3 bound first as UInt8 and then
// as Float fails.
std::expected<void, error::CodegenError> bind(const bir::Declaration& declaration,
                                              std::map<std::uint32_t, IrType>& types,
                                              std::uint32_t variable, IrType type) {
    const auto [at, inserted] = types.emplace(variable, type);
    if (!inserted && at->second != type) {
        return Failure(error::adapter_error(
            declaration.name, fmt::format("variable x_{} is bound at types {} and {}", variable,
                                          bir::printed_name(at->second), bir::printed_name(type))));
    }
    return {};
}

// In body order: the let and join parameter types of a block, then of what it nests.
std::expected<void, error::CodegenError> collect_types(const bir::Declaration& declaration,
                                                       const bir::Block& block,
                                                       bool self_tail_calls,
                                                       std::map<std::uint32_t, IrType>& types) {
    // write_c_block turns the self-tail-call let into a goto and never assigns its variable. It is
    // skipped here so that it gets no local declaration.
    const bir::Stmt::Let* tail =
        self_tail_calls ? self_tail_call_let(declaration.name, block.stmts, block.terminator)
                        : nullptr;
    for (const bir::Stmt& stmt : block.stmts) {
        if (const auto* let = std::get_if<bir::Stmt::Let>(&stmt.kind)) {
            if (let == tail) continue;
            // Any error from bind ends the walk at once, and the caller receives the first
            // conflict found.
            if (auto bound = bind(declaration, types, let->var, let->ty); !bound) return bound;
        } else if (const auto* join = std::get_if<bir::Stmt::Join>(&stmt.kind)) {
            for (const bir::Param& param : join->params) {
                if (auto bound = bind(declaration, types, param.var, param.ty); !bound)
                    return bound;
            }
            // The join body is walked with the same map. A variable bound both there and outside
            // must therefore agree on one type.
            VORPA_TRY(collect_types(declaration, *join->body, self_tail_calls, types));
        }
    }
    // Of the terminators, only Case holds nested blocks. Each alternative shares the map, so a
    // number bound in two branches is checked for a single type.
    if (const auto* c = std::get_if<bir::Terminator::Case>(&block.terminator.kind)) {
        for (const bir::Alt& alt : c->alts) {
            const bir::Block& body =
                std::visit([](const auto& a) -> const bir::Block& { return a.body; }, alt.kind);
            VORPA_TRY(collect_types(declaration, body, self_tail_calls, types));
        }
    }
    return {};
}

// A boxed callee takes all its arguments as one array, so the call is wrapped in its own scope
// declaring args[]. An unboxed callee gets a plain call without its Void parameters; for example,
// parameters (Void, boxed) with arguments (x_1, x_2) emit target = f(x_2).
std::expected<void, error::CodegenError> write_fap(SourceWriter& writer, BodyContext& body,
                                                   const std::string& target,
                                                   const bir::Expr::Fap& fap) {
    auto callee = find_callee(body.program, fap.function);
    if (!callee) return Failure(callee.error());
    const bir::Declaration& c = **callee;
    // The index loop below reads c.params[i] for each argument, so the arity is checked first; a
    // mismatch is an internal error.
    if (c.params.size() != fap.args.size()) {
        return Failure(error::internal_error(
            fmt::format("{} applied to {} arguments", c.name, fap.args.size())));
    }
    const std::string function = c_declaration_symbol(body.program, c.name);
    if (is_boxed(c)) {
        writer.open("{");
        writer.line("vorpa_obj args[] = {" + joined(arg_texts(fap.args)) + "};");
        writer.line(target + " = " + function + "(args);");
        writer.close("}");
        return {};
    }
    std::vector<std::string> args;
    for (std::size_t i = 0; i < fap.args.size(); ++i) {
        if (c.params[i].ty != IrType::Void) args.push_back(arg_text(fap.args[i]));
    }
    writer.line(target + " = " + function + "(" + joined(args) + ");");
    return {};
}

// Allocates a closure that holds the callee's address, its full parameter count and the number of
// arguments captured now. Each captured argument then goes into slots 0, 1 and so on. A callee
// with any scalar or Void parameter is refused, and a callee with more than kClosureMaxArgs
// parameters is accepted only if it is a boxed variant.
std::expected<void, error::CodegenError> write_pap(SourceWriter& writer, BodyContext& body,
                                                   const std::string& target,
                                                   const bir::Expr::Pap& pap) {
    auto callee = find_callee(body.program, pap.function);
    if (!callee) return Failure(callee.error());
    const bir::Declaration& c = **callee;
    if (c.params.size() > kClosureMaxArgs && !is_boxed(c)) {
        return Failure(error::adapter_error(
            body.declaration.name,
            fmt::format("closure over {}, which has more than 16 parameters but "
                        "is not a boxed variant",
                        c.name)));
    }
    for (const bir::Param& param : c.params) {
        if (is_scalar(param.ty) || param.ty == IrType::Void) {
            return Failure(error::adapter_error(
                body.declaration.name,
                fmt::format("closure over {}, whose parameters are not all boxed", c.name)));
        }
    }
    writer.line(fmt::format("{} = vorpa_alloc_closure({}, {}, {});", target,
                            c_function_address(c_declaration_symbol(body.program, c.name)),
                            c.params.size(), pap.args.size()));
    for (std::size_t i = 0; i < pap.args.size(); ++i) {
        writer.line(
            fmt::format("vorpa_closure_set({}, {}, {});", target, i, arg_text(pap.args[i])));
    }
    return {};
}

std::expected<void, error::CodegenError> write_numeral(SourceWriter& writer, BodyContext& body,
                                                       const std::string& target, IrType type,
                                                       const std::string& text) {
    // Only a non-empty string of decimal digits is accepted. Signs, points and exponents fail
    // here, and a floating-point target type is refused just after.
    const bool numeral = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (!numeral) {
        return Failure(error::adapter_error(
            body.declaration.name,
            fmt::format("numeric literal {} is not a numeral", platform::quote_text(text))));
    }
    if (type == IrType::Float || type == IrType::Float32) {
        return Failure(
            error::adapter_error(body.declaration.name, "numeric literal of floating-point type"));
    }
    // A leading zero would make C read the digits as octal.
    const std::size_t first = std::min(text.find_first_not_of('0'), text.size() - 1);
    const std::string digits = text.substr(first);
    if (!is_scalar(type)) {
        // For a boxed number, a string compare of two equal-length digit strings orders them as
        // numbers. So "4294967295" goes through vorpa_usize_to_nat, while "4294967296" and
        // anything longer go as C string text to vorpa_cstr_to_nat.
        const bool small = digits.size() < 10 || (digits.size() == 10 && digits < "4294967296");
        writer.line(small ? target + " = vorpa_usize_to_nat(" + digits + "u);"
                          : target + " = vorpa_cstr_to_nat(" + c_string_literal(digits) + ");");
        return {};
    }
    const std::string c_type(c_type_name(type));
    // 64-bit targets wrap the digits in UINT64_C, giving the constant a 64-bit unsigned type.
    // Narrower types use a u suffix with a cast.
    if (type == IrType::UInt64 || type == IrType::USize) {
        writer.line(target + " = (" + c_type + ")UINT64_C(" + digits + ");");
    } else {
        writer.line(target + " = (" + c_type + ")" + digits + "u;");
    }
    return {};
}

// Turns a self call into reassigning the parameters. All new values go into temporaries t_0, t_1
// and so on before any parameter is overwritten, so an argument that reads another parameter sees
// its old value; f(x_2, x_1) swaps correctly. Void parameters are skipped, and the loop stops at
// the shorter of the parameter and argument lists.
void write_self_tail_call(SourceWriter& writer, const BodyContext& body,
                          const bir::Expr::Fap& fap) {
    writer.open("{");
    const bir::List<bir::Param>& params = body.declaration.params;
    std::vector<std::uint32_t> assigned;
    for (std::size_t i = 0; i < params.size() && i < fap.args.size(); ++i) {
        if (params[i].ty == IrType::Void) continue;
        writer.line(fmt::format("{} t_{} = {};", c_type_name(params[i].ty), assigned.size(),
                                arg_text(fap.args[i])));
        assigned.push_back(params[i].var);
    }
    for (std::size_t k = 0; k < assigned.size(); ++k) {
        writer.line(fmt::format("x_{} = t_{};", assigned[k], k));
    }
    writer.line("goto _start;");
    writer.close("}");
}

// Join statements emit nothing here, because write_statements handles them before reaching this
// function.
std::expected<void, error::CodegenError> write_statement(SourceWriter& writer, BodyContext& body,
                                                         const bir::Stmt& stmt) {
    return std::visit(
        Overloaded{
            [&](const bir::Stmt::Let& let) -> std::expected<void, error::CodegenError> {
                VORPA_TRY(write_c_let(writer, body, let.var, let.ty, *let.expr));
                // A let whose variable is never read still gets assigned, so a (void) use keeps
                // the C compiler from warning.
                if (!body.used.contains(let.var)) writer.line("(void)" + var(let.var) + ";");
                return {};
            },
            [](const bir::Stmt::Join&) -> std::expected<void, error::CodegenError> { return {}; },
            [&](const bir::Stmt::Set& s) -> std::expected<void, error::CodegenError> {
                writer.line(fmt::format("vorpa_ctor_set({}, {}, {});", var(s.var), s.index,
                                        arg_text(s.arg)));
                return {};
            },
            [&](const bir::Stmt::SetTag& s) -> std::expected<void, error::CodegenError> {
                writer.line(fmt::format("vorpa_ctor_set_tag({}, {});", var(s.var), s.tag));
                return {};
            },
            [&](const bir::Stmt::Uset& s) -> std::expected<void, error::CodegenError> {
                writer.line(fmt::format("vorpa_ctor_set_usize({}, {}, {});", var(s.var), s.index,
                                        var(s.value)));
                return {};
            },
            [&](const bir::Stmt::Sset& s) -> std::expected<void, error::CodegenError> {
                // The setter is chosen by the stored value's type s.ty, for example
                // vorpa_ctor_set_float for Float.
                auto setter = scalar_access(s.ty, "set");
                if (!setter) return Failure(setter.error());
                writer.line(fmt::format("{}({}, {}, {});", *setter, var(s.var),
                                        scalar_offset_text(s.index, s.offset), var(s.value)));
                return {};
            },
            [&](const bir::Stmt::Inc& s) -> std::expected<void, error::CodegenError> {
                // A persistent object gets no reference-count change at all. A count of 1 uses the
                // single form and a larger count the _n form; checked selects vorpa_inc over
                // vorpa_inc_ref.
                if (s.persistent) return {};
                if (s.count == 1) {
                    writer.line(fmt::format("{}({});", s.checked ? "vorpa_inc" : "vorpa_inc_ref",
                                            var(s.var)));
                } else {
                    writer.line(fmt::format("{}({}, {});",
                                            s.checked ? "vorpa_inc_n" : "vorpa_inc_ref_n",
                                            var(s.var), s.count));
                }
                return {};
            },
            [&](const bir::Stmt::Dec& s) -> std::expected<void, error::CodegenError> {
                // The count is checked before persistence, so a decrement by more than one is
                // refused even for a persistent object.
                if (s.count != 1)
                    return Failure(
                        error::adapter_error(body.declaration.name, "decrement by more than one"));
                if (s.persistent) return {};
                writer.line(
                    fmt::format("{}({});", s.checked ? "vorpa_dec" : "vorpa_dec_ref", var(s.var)));
                return {};
            },
            [&](const bir::Stmt::Del& s) -> std::expected<void, error::CodegenError> {
                writer.line("vorpa_del_object(" + var(s.var) + ");");
                return {};
            },
        },
        stmt.kind);
}

// Declared ahead because write_statements ends each path with a terminator, while write_terminator
// reaches back into write_statements through write_c_block.
std::expected<void, error::CodegenError> write_terminator(SourceWriter& writer, BodyContext& body,
                                                          const bir::Terminator& terminator);

// At a join point, the rest of the block, which may jump to it, is written first while the join is
// listed in body.join_points. The block_N label and the join body follow, so the body lands after
// every jump in its scope. The function then returns, because the recursive call has already
// written the remaining statements and the terminator.
std::expected<void, error::CodegenError> write_statements(SourceWriter& writer, BodyContext& body,
                                                          std::span<const bir::Stmt> stmts,
                                                          const bir::Terminator& terminator,
                                                          const bir::Stmt::Let* tail) {
    for (std::size_t i = 0; i < stmts.size(); ++i) {
        const bir::Stmt& stmt = stmts[i];
        if (const auto* join = std::get_if<bir::Stmt::Join>(&stmt.kind)) {
            body.join_points[join->id] = &join->params;
            auto rest = write_statements(writer, body, stmts.subspan(i + 1), terminator, tail);
            // The entry is erased before checking the result. A jump written later, outside this
            // scope, then fails the lookup in write_terminator, and the map stays balanced on
            // failure.
            body.join_points.erase(join->id);
            if (!rest) return rest;
            // The empty statement after the label keeps the C valid even when the next line is a
            // declaration or a closing brace.
            writer.line(fmt::format("block_{}:;", join->id));
            // Join parameters that the join body never reads are still assigned at each jump.
            for (const bir::Param& param : join->params) {
                if (!body.used.contains(param.var)) writer.line("(void)" + var(param.var) + ";");
            }
            return write_c_block(writer, body, join->body->stmts, join->body->terminator);
        }
        // The tail let ends the block: write_self_tail_call closes with a goto, so later
        // statements and the terminator are not emitted.
        if (const auto* let = std::get_if<bir::Stmt::Let>(&stmt.kind); let && let == tail) {
            write_self_tail_call(writer, body, std::get<bir::Expr::Fap>(let->expr->kind));
            return {};
        }
        if (auto written = write_statement(writer, body, stmt); !written) return written;
    }
    return write_terminator(writer, body, terminator);
}

std::expected<void, error::CodegenError> write_terminator(SourceWriter& writer, BodyContext& body,
                                                          const bir::Terminator& terminator) {
    return std::visit(
        Overloaded{
            [&](const bir::Terminator::Ret& r) -> std::expected<void, error::CodegenError> {
                writer.line("return " + arg_text(r.arg) + ";");
                return {};
            },
            [&](const bir::Terminator::Jmp& j) -> std::expected<void, error::CodegenError> {
                // Only joins of enclosing blocks are listed, so a jump to an unknown or
                // out-of-scope id is an internal error, not a dangling goto.
                const auto found = body.join_points.find(j.id);
                if (found == body.join_points.end()) {
                    return Failure(error::internal_error(fmt::format(
                        "jump to block_{} outside its scope in {}", j.id, body.declaration.name)));
                }
                const bir::List<bir::Param>& params = *found->second;
                if (params.size() != j.args.size()) {
                    return Failure(error::internal_error(
                        fmt::format("jump to block_{} with {} arguments for {} parameters in {}",
                                    j.id, j.args.size(), params.size(), body.declaration.name)));
                }
                // Jump arguments are assigned to the join's parameter variables in order before
                // the goto. For example, a jump to block_4 with (x_9) for parameter x_2 emits x_2
                // = x_9; goto block_4;.
                for (std::size_t i = 0; i < params.size(); ++i) {
                    writer.line(var(params[i].var) + " = " + arg_text(j.args[i]) + ";");
                }
                writer.line(fmt::format("goto block_{};", j.id));
                return {};
            },
            [&](const bir::Terminator::Unreachable&) -> std::expected<void, error::CodegenError> {
                writer.line("vorpa_panic_unreachable();");
                return {};
            },
            [&](const bir::Terminator::Case& c) -> std::expected<void, error::CodegenError> {
                // An empty case would give a switch that falls through to nothing, so it is
                // reported as an internal error.
                if (c.alts.empty()) {
                    return Failure(error::internal_error(
                        fmt::format("case without alternatives in {}", body.declaration.name)));
                }
                // A scalar is switched on by its value, and a boxed object by vorpa_obj_tag.
                writer.open(is_scalar(c.var_ty) ? "switch (" + var(c.var) + ") {"
                                                : "switch (vorpa_obj_tag(" + var(c.var) + ")) {");
                for (std::size_t i = 0; i < c.alts.size(); ++i) {
                    const bir::Alt& alt = c.alts[i];
                    const auto* ctor = std::get_if<bir::Alt::Ctor>(&alt.kind);
                    const bool last = i + 1 == c.alts.size();
                    // The last alternative always becomes default:, so any tag not matched earlier
                    // goes there even when that alternative is a constructor. A constructor
                    // alternative before it gets case with its tag.
                    writer.open(ctor && !last ? fmt::format("case {}: {{", ctor->info.tag)
                                              : std::string("default: {"));
                    const bir::Block& block = std::visit(
                        [](const auto& a) -> const bir::Block& { return a.body; }, alt.kind);
                    VORPA_TRY(write_c_block(writer, body, block.stmts, block.terminator));
                    writer.close("}");
                }
                writer.close("}");
                return {};
            },
        },
        terminator.kind);
}

}  // namespace

// The program prefix goes in front of the mangled name, so the same declaration name gives a
// different symbol in a program with another prefix.
std::string c_declaration_symbol(const CProgramContext& program, std::string_view name) {
    return program.prefix + mangle_c_symbol(name);
}

std::expected<const bir::Declaration*, error::CodegenError> find_callee(
    const CProgramContext& program, std::string_view name) {
    // A name the program does not declare is an internal error, not a missing symbol left in the C
    // output.
    if (const bir::Declaration* declaration = program.program.declaration(name)) return declaration;
    return Failure(error::internal_error(
        fmt::format("reference to unknown declaration {}", platform::quote_text(name))));
}

// Reads are collected over every block before anything is written, so the set is complete when a
// let asks whether it is read. Types are collected next, and then parameters are checked: a
// parameter number bound again in the body would also appear among the locals that write_c_locals
// declares.
std::expected<BodyContext, error::CodegenError> prepare_body(const CProgramContext& program,
                                                             const bir::Declaration& declaration,
                                                             const bir::Block& body,
                                                             bool self_tail_calls) {
    BodyContext context{program, declaration, {}, {}, {}, self_tail_calls};
    for_each_block(body,
                   [&](const bir::Block& block) { collect_used(program, block, context.used); });
    if (auto typed = collect_types(declaration, body, self_tail_calls, context.types); !typed) {
        return Failure(typed.error());
    }
    for (const bir::Param& param : declaration.params) {
        if (context.types.contains(param.var)) {
            return Failure(error::adapter_error(
                declaration.name, fmt::format("parameter x_{} is rebound in the body", param.var)));
        }
    }
    return context;
}

// Writes one uninitialised declaration for each collected variable. The map is ordered, so the
// locals come out in ascending variable number, not body order.
void write_c_locals(const BodyContext& body, SourceWriter& writer) {
    for (const auto& [number, type] : body.types) {
        writer.line(fmt::format("{} x_{};", c_type_name(type), number));
    }
}

// The self tail call is looked up for this block's own statements only. Nested join bodies and
// case alternatives each look for theirs when they come back through this function.
std::expected<void, error::CodegenError> write_c_block(SourceWriter& writer, BodyContext& body,
                                                       std::span<const bir::Stmt> stmts,
                                                       const bir::Terminator& terminator) {
    const bir::Stmt::Let* tail = body.self_tail_calls
                                     ? self_tail_call_let(body.declaration.name, stmts, terminator)
                                     : nullptr;
    return write_statements(writer, body, stmts, terminator, tail);
}

std::expected<void, error::CodegenError> write_c_let(SourceWriter& writer, BodyContext& body,
                                                     std::uint32_t variable, IrType ty,
                                                     const bir::Expr& expr) {
    const std::string z = var(variable);
    return std::visit(
        Overloaded{
            [&](const bir::Expr::Ctor& e) -> std::expected<void, error::CodegenError> {
                // A constructor with no boxed, usize or scalar fields is not allocated but written
                // as vorpa_box(tag), so tag 2 gives vorpa_box(2).
                if (e.info->size == 0 && e.info->usize == 0 && e.info->ssize == 0) {
                    writer.line(fmt::format("{} = vorpa_box({});", z, e.info->tag));
                    return {};
                }
                writer.line(z + " = " + allocation(*e.info) + ";");
                for (std::size_t i = 0; i < e.args.size(); ++i) {
                    writer.line(
                        fmt::format("vorpa_ctor_set({}, {}, {});", z, i, arg_text(e.args[i])));
                }
                return {};
            },
            [&](const bir::Expr::Reset& e) -> std::expected<void, error::CodegenError> {
                // When the object is exclusive, each of its e.fields boxed fields is released and
                // the same cell becomes z. Otherwise this reference is dropped and z becomes
                // vorpa_box(0).
                writer.open("if (vorpa_is_exclusive(" + var(e.var) + ")) {");
                for (std::uint32_t i = 0; i < e.fields; ++i) {
                    writer.line(fmt::format("vorpa_ctor_release({}, {});", var(e.var), i));
                }
                writer.line(z + " = " + var(e.var) + ";");
                writer.close("} else {");
                // close dedents before printing "} else {", so the indent is raised again by hand
                // for the else branch. The same applies in Reuse below.
                ++writer.indent;
                writer.line("vorpa_dec_ref(" + var(e.var) + ");");
                writer.line(z + " = vorpa_box(0);");
                writer.close("}");
                return {};
            },
            [&](const bir::Expr::Reuse& e) -> std::expected<void, error::CodegenError> {
                // A scalar value in e.var means there is no cell to reuse, so a fresh one is
                // allocated. Otherwise the cell is taken over, with its tag rewritten only when
                // update_header is set. Fields are then stored into z in both cases.
                writer.open("if (vorpa_is_scalar(" + var(e.var) + ")) {");
                writer.line(z + " = " + allocation(*e.info) + ";");
                writer.close("} else {");
                ++writer.indent;
                if (e.update_header) {
                    writer.line(
                        fmt::format("vorpa_ctor_set_tag({}, {});", var(e.var), e.info->tag));
                }
                writer.line(z + " = " + var(e.var) + ";");
                writer.close("}");
                for (std::size_t i = 0; i < e.args.size(); ++i) {
                    writer.line(
                        fmt::format("vorpa_ctor_set({}, {}, {});", z, i, arg_text(e.args[i])));
                }
                return {};
            },
            [&](const bir::Expr::Proj& e) -> std::expected<void, error::CodegenError> {
                writer.line(fmt::format("{} = vorpa_ctor_get({}, {});", z, var(e.var), e.index));
                return {};
            },
            [&](const bir::Expr::Uproj& e) -> std::expected<void, error::CodegenError> {
                writer.line(
                    fmt::format("{} = vorpa_ctor_get_usize({}, {});", z, var(e.var), e.index));
                return {};
            },
            [&](const bir::Expr::Sproj& e) -> std::expected<void, error::CodegenError> {
                // The getter is chosen by the let's own type ty, and the position is built from
                // e.fields and e.offset by scalar_offset_text.
                auto getter = scalar_access(ty, "get");
                if (!getter) return Failure(getter.error());
                writer.line(fmt::format("{} = {}({}, {});", z, *getter, var(e.var),
                                        scalar_offset_text(e.fields, e.offset)));
                return {};
            },
            [&](const bir::Expr::Fap& e) { return write_fap(writer, body, z, e); },
            [&](const bir::Expr::Pap& e) { return write_pap(writer, body, z, e); },
            [&](const bir::Expr::Ap& e) -> std::expected<void, error::CodegenError> {
                // Up to kClosureMaxArgs arguments use a fixed-arity call: two arguments give
                // vorpa_apply_2(x_5, x_1, x_2). More arguments go through an args array and
                // vorpa_apply_m with the count. Zero arguments are refused.
                if (e.args.empty()) {
                    return Failure(error::adapter_error(
                        body.declaration.name,
                        fmt::format("application of {} to no arguments", var(e.var))));
                }
                if (e.args.size() <= kClosureMaxArgs) {
                    writer.line(fmt::format("{} = vorpa_apply_{}({}, {});", z, e.args.size(),
                                            var(e.var), joined(arg_texts(e.args))));
                    return {};
                }
                writer.open("{");
                writer.line("vorpa_obj args[] = {" + joined(arg_texts(e.args)) + "};");
                writer.line(
                    fmt::format("{} = vorpa_apply_m({}, {}, args);", z, var(e.var), e.args.size()));
                writer.close("}");
                return {};
            },
            [&](const bir::Expr::Box& e) -> std::expected<void, error::CodegenError> {
                // Box checks its source type, while Unbox below checks the let's target type, and
                // each must be scalar.
                if (!is_scalar(e.ty)) {
                    return Failure(error::adapter_error(
                        body.declaration.name,
                        fmt::format("box of non-scalar type {}", bir::printed_name(e.ty))));
                }
                writer.line(z + " = " + box_expression(e.ty, var(e.var)) + ";");
                return {};
            },
            [&](const bir::Expr::Unbox& e) -> std::expected<void, error::CodegenError> {
                if (!is_scalar(ty)) {
                    return Failure(error::adapter_error(
                        body.declaration.name,
                        fmt::format("unbox into non-scalar type {}", bir::printed_name(ty))));
                }
                writer.line(z + " = " + unbox_expression(ty, var(e.var)) + ";");
                return {};
            },
            [&](const bir::Expr::Lit& e) -> std::expected<void, error::CodegenError> {
                // Numbers go through write_numeral at the let's type. Strings are passed as a C
                // literal with both their byte size and their platform::character_count.
                if (const auto* num = std::get_if<bir::Literal::Num>(&e.literal.kind)) {
                    return write_numeral(writer, body, z, ty, num->value);
                }
                const std::string& text = std::get<bir::Literal::Str>(e.literal.kind).value;
                writer.line(fmt::format(
                    "{} = vorpa_mk_string_unchecked((const uint8_t *){}, {}, {});", z,
                    c_string_literal(text), text.size(), platform::character_count(text)));
                return {};
            },
            [&](const bir::Expr::IsShared& e) -> std::expected<void, error::CodegenError> {
                // The result is the negated exclusivity test, so it is 1 when the object is shared
                // and 0 otherwise.
                writer.line(z + " = !vorpa_is_exclusive(" + var(e.var) + ");");
                return {};
            },
        },
        expr.kind);
}

}  // namespace vorpa::codegen::c
