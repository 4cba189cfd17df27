#pragma once

// Shorthands for building Bridge IR records in tests.

#include <string>

#include "bir/program.h"
#include "tests/platform/cbor_items.h"

namespace vorpa::bir::test {

inline Arg var(std::uint32_t index) {
    return {Arg::Var{index}};
}
inline Arg erased() {
    return {Arg::Erased{}};
}

inline Block block(std::vector<Stmt> stmts, Terminator terminator) {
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

}  // namespace vorpa::bir::test
