// The Bridge IR program of a response, written as JSON.

#include <array>

#include "platform/overloaded.h"
#include "tests/driver/records/response_json.h"

namespace vorpa::driver::test {

using namespace bir;

// Names are indexed by the enumerator's numeric value, so this array must follow IrType's
// declaration order; at() throws std::out_of_range for a value past the twelfth instead of reading
// beyond the array.
void JsonDump::put(IrType type) {
    static constexpr std::array<std::string_view, 12> kNames = {
        "float", "float32", "uint8",  "uint16",  "uint32", "uint64",
        "usize", "erased",  "object", "tobject", "tagged", "void"};
    // A type is written with unit, the same shape as payload-less variants elsewhere in the dump.
    unit(kNames.at(static_cast<std::size_t>(type)));
}

// Each put writes one node through one of four helpers. record writes plain structs as alternating
// key and value arguments. unit writes a bare variant name, variant writes a name with one
// payload, and record_variant writes a name with named fields.
void JsonDump::put(const Program& program) {
    record("bir_version", program.bir_version, "modules", program.modules, "declarations",
           program.declarations);
}

void JsonDump::put(const Module& module) {
    record("name", module.name, "imports", module.imports, "initializers", module.initializers);
}

// Io initializers carry only their declaration, so they use variant; Value initializers add the
// init function and need named fields.
void JsonDump::put(const Initializer& initializer) {
    std::visit(Overloaded{
                   [&](const Initializer::Io& i) { variant("io", i.decl); },
                   [&](const Initializer::Value& i) {
                       record_variant("value", "decl", i.decl, "init_fn", i.init_fn);
                   },
               },
               initializer.kind);
}

void JsonDump::put(const Declaration& declaration) {
    record("name", declaration.name, "module", declaration.module, "origin", declaration.origin,
           "params", declaration.params, "result", declaration.result, "body", declaration.body);
}

void JsonDump::put(const Param& param) {
    record("var", param.var, "ty", param.ty, "borrow", param.borrow);
}

// std::visit with Overloaded fails to compile if an alternative of the kind variant has no lambda,
// so a new Body alternative needs a case here; the same holds for each visit in this file.
void JsonDump::put(const Body& body) {
    std::visit(Overloaded{
                   [&](const Body::Function& b) { record_variant("function", "block", b.block); },
                   [&](const Body::Extern& b) {
                       record_variant("extern", "entries", b.entries, "selected", b.selected,
                                      "exported_by", b.exported_by);
                   },
               },
               body.kind);
}

// Opaque has no data and is written as a bare name; each other entry names its backend.
void JsonDump::put(const ExternEntry& entry) {
    std::visit(
        Overloaded{
            [&](const ExternEntry::Adhoc& e) { record_variant("adhoc", "backend", e.backend); },
            [&](const ExternEntry::Inline& e) {
                record_variant("inline", "backend", e.backend, "pattern", e.pattern);
            },
            [&](const ExternEntry::Standard& e) {
                record_variant("standard", "backend", e.backend, "symbol", e.symbol);
            },
            [&](const ExternEntry::Opaque&) { unit("opaque"); },
        },
        entry.kind);
}

// A block is its statements followed by exactly one terminator.
void JsonDump::put(const Block& block) {
    record("stmts", block.stmts, "terminator", block.terminator);
}

// The keys written are the field names, so renaming a field changes the dump only where it is
// edited here.
void JsonDump::put(const Stmt& stmt) {
    std::visit(
        Overloaded{
            [&](const Stmt::Let& s) {
                record_variant("let", "var", s.var, "ty", s.ty, "expr", s.expr);
            },
            [&](const Stmt::Join& s) {
                record_variant("join", "id", s.id, "params", s.params, "body", s.body);
            },
            [&](const Stmt::Set& s) {
                record_variant("set", "var", s.var, "index", s.index, "arg", s.arg);
            },
            [&](const Stmt::SetTag& s) { record_variant("set_tag", "var", s.var, "tag", s.tag); },
            [&](const Stmt::Uset& s) {
                record_variant("uset", "var", s.var, "index", s.index, "value", s.value);
            },
            [&](const Stmt::Sset& s) {
                record_variant("sset", "var", s.var, "index", s.index, "offset", s.offset, "value",
                               s.value, "ty", s.ty);
            },
            [&](const Stmt::Inc& s) {
                record_variant("inc", "var", s.var, "count", s.count, "checked", s.checked,
                               "persistent", s.persistent);
            },
            [&](const Stmt::Dec& s) {
                record_variant("dec", "var", s.var, "count", s.count, "checked", s.checked,
                               "persistent", s.persistent);
            },
            [&](const Stmt::Del& s) { record_variant("del", "var", s.var); },
        },
        stmt.kind);
}

// Case alternatives are written through the Alt overload; Unreachable has no payload.
void JsonDump::put(const Terminator& terminator) {
    std::visit(
        Overloaded{
            [&](const Terminator::Case& t) {
                record_variant("case", "type_name", t.type_name, "var", t.var, "var_ty", t.var_ty,
                               "alts", t.alts);
            },
            [&](const Terminator::Ret& t) { record_variant("ret", "arg", t.arg); },
            [&](const Terminator::Jmp& t) { record_variant("jmp", "id", t.id, "args", t.args); },
            [&](const Terminator::Unreachable&) { unit("unreachable"); },
        },
        terminator.kind);
}

void JsonDump::put(const Alt& alt) {
    std::visit(
        Overloaded{
            [&](const Alt::Ctor& a) { record_variant("ctor", "info", a.info, "body", a.body); },
            [&](const Alt::Default& a) { record_variant("default", "body", a.body); },
        },
        alt.kind);
}

// Lit writes its Literal as the sole payload rather than as a named field, so the num or str
// variant nests directly beneath it.
void JsonDump::put(const Expr& expr) {
    std::visit(
        Overloaded{
            [&](const Expr::Ctor& e) { record_variant("ctor", "info", e.info, "args", e.args); },
            [&](const Expr::Reset& e) {
                record_variant("reset", "fields", e.fields, "var", e.var);
            },
            [&](const Expr::Reuse& e) {
                record_variant("reuse", "var", e.var, "info", e.info, "update_header",
                               e.update_header, "args", e.args);
            },
            [&](const Expr::Proj& e) { record_variant("proj", "index", e.index, "var", e.var); },
            [&](const Expr::Uproj& e) { record_variant("uproj", "index", e.index, "var", e.var); },
            [&](const Expr::Sproj& e) {
                record_variant("sproj", "fields", e.fields, "offset", e.offset, "var", e.var);
            },
            [&](const Expr::Fap& e) {
                record_variant("fap", "function", e.function, "args", e.args);
            },
            [&](const Expr::Pap& e) {
                record_variant("pap", "function", e.function, "args", e.args);
            },
            [&](const Expr::Ap& e) { record_variant("ap", "var", e.var, "args", e.args); },
            [&](const Expr::Box& e) { record_variant("box", "ty", e.ty, "var", e.var); },
            [&](const Expr::Unbox& e) { record_variant("unbox", "var", e.var); },
            [&](const Expr::Lit& e) { variant("lit", e.literal); },
            [&](const Expr::IsShared& e) { record_variant("is_shared", "var", e.var); },
        },
        expr.kind);
}

// A variable argument is written by its index alone; erased arguments carry nothing.
void JsonDump::put(const Arg& arg) {
    std::visit(Overloaded{
                   [&](const Arg::Var& a) { variant("var", a.index); },
                   [&](const Arg::Erased&) { unit("erased"); },
               },
               arg.kind);
}

void JsonDump::put(const Literal& literal) {
    std::visit(Overloaded{
                   [&](const Literal::Num& l) { variant("num", l.value); },
                   [&](const Literal::Str& l) { variant("str", l.value); },
               },
               literal.kind);
}

// Constructor info is a plain record holding the tag and the three sizes.
void JsonDump::put(const CtorInfo& info) {
    record("name", info.name, "tag", info.tag, "size", info.size, "usize", info.usize, "ssize",
           info.ssize);
}

}  // namespace vorpa::driver::test
