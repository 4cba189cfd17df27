#pragma once

// Shorthands for building Bridge IR records in tests.

#include <string>

#include "bir/program.h"
#include "tests/helpers/read_file.h"
#include "tests/platform/cbor_items.h"

namespace vorpa::bir::test {

inline Arg var(std::uint32_t index) {
    return {Arg::Var{index}};
}
inline Arg erased() {
    return {Arg::Erased{}};
}

inline Block block(List<Stmt> stmts, Terminator terminator) {
    return {std::move(stmts), std::move(terminator)};
}
inline Terminator ret(Arg arg) {
    return {Terminator::Ret{arg}};
}
inline Terminator unreachable() {
    return {Terminator::Unreachable{}};
}
inline Expr lit_num(std::string digits) {
    return {Expr::Lit{{Literal::Num{std::move(digits)}}}};
}
inline Expr lit_str(std::string text) {
    return {Expr::Lit{{Literal::Str{std::move(text)}}}};
}

inline Param param(std::uint32_t var, IrType ty, bool borrow = false) {
    return {var, ty, borrow};
}
inline Stmt let(std::uint32_t var, IrType ty, Expr expr) {
    return {Stmt::Let{var, ty, std::move(expr)}};
}
inline Stmt join(std::uint32_t id, List<Param> params, Block body) {
    return {Stmt::Join{id, std::move(params), std::move(body)}};
}
inline Terminator jmp(std::uint32_t id, List<Arg> args) {
    return {Terminator::Jmp{id, std::move(args)}};
}
inline Terminator case_of(std::uint32_t var, IrType ty, List<Alt> alts) {
    return {Terminator::Case{std::string("T"), var, ty, std::move(alts)}};
}
// An alternative for the constructor of tag `tag` of the type T, without fields.
inline Alt ctor_alt(std::uint32_t tag, Block body) {
    return {Alt::Ctor{{"T.c" + std::to_string(tag), tag, 0, 0, 0}, std::move(body)}};
}
inline Alt default_alt(Block body) {
    return {Alt::Default{std::move(body)}};
}

// A compiled function of the module M.
inline Declaration function(std::string name, List<Param> params, IrType result, Block body) {
    return {std::move(name),   "M",    std::nullopt,
            std::move(params), result, Body{Body::Function{std::move(body)}}};
}
// An extern of the module M whose one entry is `entry`, selected.
inline Declaration extern_function(std::string name, List<Param> params, IrType result,
                                   ExternEntry entry = {ExternEntry::Opaque{}}) {
    return {std::move(name),   "M",    std::nullopt,
            std::move(params), result, Body{Body::Extern{{entry}, entry, std::nullopt}}};
}
// A version-3 program of the one module M.
inline Program program(List<Declaration> declarations) {
    return {3, {{"M", {}, {}}}, std::move(declarations)};
}

using vorpa::test::read_file;

}  // namespace vorpa::bir::test
