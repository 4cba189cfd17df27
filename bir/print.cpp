/*
 * Renders Bridge IR programs as indented text. print_program writes the version line and module
 * initializers, then passes each declaration to print_declaration, which prints its header and
 * either the extern entry or the function body through print_block. print_block indents each
 * statement and the terminator; statements and terminators that hold blocks call print_block again
 * one level deeper, so the recursion grows with nesting. Most helpers append to one output string,
 * while print_arg, print_args, print_params, ctor_text and extern_entry_text return strings
 * instead.
 */
#include "bir/print.h"

#include <iterator>

#include <fmt/format.h>

#include "platform/overloaded.h"
#include "platform/text.h"

namespace vorpa::bir {
namespace {

using platform::quote_text;

// Formats straight onto the end of `out` instead of building a temporary string for each piece.
template <class... Args>
void append(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
    fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
}

// Two blanks per level: depth 3 gives six blanks.
void indent(std::string& out, std::size_t depth) {
    out.append(2 * depth, ' ');
}

// Leaves out both sizes when both are zero: tag 1 named Cons prints "ctor_1[Cons]", while usize 1
// and ssize 8 give "ctor_1.1.8[Cons]".
std::string ctor_text(const CtorInfo& info) {
    if (info.usize == 0 && info.ssize == 0) {
        return fmt::format("ctor_{}[{}]", info.tag, info.name);
    }
    return fmt::format("ctor_{}.{}.{}[{}]", info.tag, info.usize, info.ssize, info.name);
}

// "[ref]" for an object known to live on the heap, "[persistent]" for a persistent one.
std::string_view reference_mark(bool checked, bool persistent) {
    // A checked, non-persistent count gets no mark at all, so it prints as a plain "inc x_3;".
    if (!checked) return "[ref]";
    return persistent ? "[persistent]" : "";
}

// Writes the expression with no semicolon or line feed; the Let printer adds those. print_args
// brings its own leading blanks, so a call prints as "f x_2 x_3".
void append_expr(std::string& out, const Expr& expr) {
    std::visit(
        Overloaded{
            [&](const Expr::Ctor& e) { out += ctor_text(*e.info) + print_args(e.args); },
            [&](const Expr::Reset& e) { append(out, "reset[{}] x_{}", e.fields, e.var); },
            [&](const Expr::Reuse& e) {
                // A '!' after reuse marks that the header is updated too: "reuse! x_4 in
                // ctor_0[Nil]".
                append(out, "reuse{} x_{} in {}{}", e.update_header ? "!" : "", e.var,
                       ctor_text(*e.info), print_args(e.args));
            },
            [&](const Expr::Proj& e) { append(out, "proj[{}] x_{}", e.index, e.var); },
            [&](const Expr::Uproj& e) { append(out, "uproj[{}] x_{}", e.index, e.var); },
            [&](const Expr::Sproj& e) {
                append(out, "sproj[{}, {}] x_{}", e.fields, e.offset, e.var);
            },
            [&](const Expr::Fap& e) { append(out, "{}{}", e.function, print_args(e.args)); },
            [&](const Expr::Pap& e) { append(out, "pap {}{}", e.function, print_args(e.args)); },
            [&](const Expr::Ap& e) { append(out, "app x_{}{}", e.var, print_args(e.args)); },
            [&](const Expr::Box& e) { append(out, "box x_{}", e.var); },
            [&](const Expr::Unbox& e) { append(out, "unbox x_{}", e.var); },
            [&](const Expr::Lit& e) {
                // Numeric literals are appended as their stored text; string literals go through
                // quote_text.
                std::visit(Overloaded{
                               [&](const Literal::Num& n) { out += n.value; },
                               [&](const Literal::Str& s) { out += quote_text(s.value); },
                           },
                           e.literal.kind);
            },
            [&](const Expr::IsShared& e) { append(out, "isShared x_{}", e.var); },
        },
        expr.kind);
}

// The statement's line after its indentation; a join point's body follows one level deeper.
void append_stmt(std::string& out, const Stmt& stmt, std::size_t depth) {
    std::visit(
        Overloaded{
            [&](const Stmt::Let& s) {
                // Type after the variable, expression after ":=", as in "let x_5 : obj := proj[0]
                // x_2;".
                append(out, "let x_{} : {} := ", s.var, printed_name(s.ty));
                append_expr(out, *s.expr);
                out += ";\n";
            },
            [&](const Stmt::Join& s) {
                // The join point's header line ends in ":=" and no semicolon; print_block indents
                // the body's own lines.
                append(out, "block_{}{} :=\n", s.id, print_params(s.params));
                print_block(out, *s.body, depth + 1);
            },
            [&](const Stmt::Set& s) {
                append(out, "set x_{}[{}] := {};\n", s.var, s.index, print_arg(s.arg));
            },
            [&](const Stmt::SetTag& s) { append(out, "setTag x_{} := {};\n", s.var, s.tag); },
            [&](const Stmt::Uset& s) {
                append(out, "uset x_{}[{}] := x_{};\n", s.var, s.index, s.value);
            },
            [&](const Stmt::Sset& s) {
                append(out, "sset x_{}[{}, {}] : {} := x_{};\n", s.var, s.index, s.offset,
                       printed_name(s.ty), s.value);
            },
            [&](const Stmt::Inc& s) {
                append(out, "inc{} x_{}", reference_mark(s.checked, s.persistent), s.var);
                // A count of 1 stays implicit: count 2 prints "inc x_3 2;", count 1 prints "inc
                // x_3;".
                if (s.count != 1) append(out, " {}", s.count);
                out += ";\n";
            },
            [&](const Stmt::Dec& s) {
                append(out, "dec{} x_{};\n", reference_mark(s.checked, s.persistent), s.var);
            },
            [&](const Stmt::Del& s) { append(out, "del x_{};\n", s.var); },
        },
        stmt.kind);
}

// Every terminator ends its line with a line feed but no semicolon.
void append_terminator(std::string& out, const Terminator& terminator, std::size_t depth) {
    std::visit(
        Overloaded{
            [&](const Terminator::Case& t) {
                // print_block has already indented this header line before calling here.
                append(out, "case[{}] x_{} : {} of\n", t.type_name, t.var, printed_name(t.var_ty));
                for (const Alt& alt : t.alts) {
                    // Each alternative's label sits at the case's own depth and its body one level
                    // deeper: at depth 1 the label gets two blanks and the body's lines four.
                    indent(out, depth);
                    // The visit both writes the label and yields the body, so one print_block call
                    // serves both kinds of alternative.
                    const Block& body = std::visit(Overloaded{
                                                       [&](const Alt::Ctor& a) -> const Block& {
                                                           append(out, "{} →\n", a.info.name);
                                                           return a.body;
                                                       },
                                                       [&](const Alt::Default& a) -> const Block& {
                                                           out += "default →\n";
                                                           return a.body;
                                                       },
                                                   },
                                                   alt.kind);
                    print_block(out, body, depth + 1);
                }
            },
            [&](const Terminator::Ret& t) { append(out, "ret {}\n", print_arg(t.arg)); },
            [&](const Terminator::Jmp& t) {
                append(out, "jmp block_{}{}\n", t.id, print_args(t.args));
            },
            [&](const Terminator::Unreachable&) { out += "⊥\n"; },
        },
        terminator.kind);
}

// Adhoc prints the word before its backend; inline and standard entries print the backend first,
// then their quoted text.
std::string extern_entry_text(const ExternEntry& entry) {
    return std::visit(
        Overloaded{
            [](const ExternEntry::Adhoc& e) { return fmt::format("adhoc {}", e.backend); },
            [](const ExternEntry::Inline& e) {
                return fmt::format("{} inline {}", e.backend, quote_text(e.pattern));
            },
            [](const ExternEntry::Standard& e) {
                return fmt::format("{} {}", e.backend, quote_text(e.symbol));
            },
            [](const ExternEntry::Opaque&) { return std::string("opaque"); },
        },
        entry.kind);
}

}  // namespace

// Variables print by index as x_N; an erased argument has no index and prints as "◾".
std::string print_arg(const Arg& arg) {
    return std::visit(Overloaded{
                          [](const Arg::Var& v) { return fmt::format("x_{}", v.index); },
                          [](const Arg::Erased&) { return std::string("◾"); },
                      },
                      arg.kind);
}

// An empty list gives an empty string, so a call with no arguments prints just the function name.
std::string print_args(const List<Arg>& args) {
    std::string out;
    for (const Arg& arg : args) {
        out += ' ';
        out += print_arg(arg);
    }
    return out;
}

std::string print_params(const List<Param>& params) {
    std::string out;
    for (const Param& param : params) {
        // A borrowed parameter carries "@& " before its type.
        append(out, " (x_{} : {}{})", param.var, param.borrow ? "@& " : "", printed_name(param.ty));
    }
    return out;
}

// The terminator takes the same indentation as the statements; blocks nested inside it indent
// themselves.
void print_block(std::string& out, const Block& block, std::size_t depth) {
    for (const Stmt& stmt : block.stmts) {
        indent(out, depth);
        append_stmt(out, stmt, depth);
    }
    indent(out, depth);
    append_terminator(out, block.terminator, depth);
}

// Parameters and result are printed once for both forms: a function's body starts at depth 1 under
// the def line, and an extern prints only its selected entry on a single line.
std::string print_declaration(const Declaration& declaration) {
    const std::string params = print_params(declaration.params);
    const std::string_view result = printed_name(declaration.result);
    return std::visit(Overloaded{
                          [&](const Body::Function& f) {
                              std::string out = fmt::format("def {}{} : {} :=\n", declaration.name,
                                                            params, result);
                              print_block(out, f.block, 1);
                              return out;
                          },
                          [&](const Body::Extern& e) {
                              return fmt::format("extern {}{} : {} := {}\n", declaration.name,
                                                 params, result, extern_entry_text(e.selected));
                          },
                      },
                      declaration.body.kind);
}

std::string print_program(const Program& program) {
    std::string out = fmt::format("-- Bridge IR version {}\n", program.bir_version);
    for (const Module& module : program.modules) {
        // Modules without initializers print nothing, not even their header line.
        if (module.initializers.empty()) continue;
        append(out, "-- module {} initializers:\n", module.name);
        for (const Initializer& initializer : module.initializers) {
            std::visit(Overloaded{
                           [&](const Initializer::Io& i) { append(out, "--   run {}\n", i.decl); },
                           [&](const Initializer::Value& v) {
                               append(out, "--   {} := run {}\n", v.decl, v.init_fn);
                           },
                       },
                       initializer.kind);
        }
    }
    // Declarations follow in list order with nothing between them; each one's text already ends
    // with a line feed.
    for (const Declaration& declaration : program.declarations) {
        out += print_declaration(declaration);
    }
    return out;
}

}  // namespace vorpa::bir
