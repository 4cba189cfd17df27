/*
 * Recognises body shapes shared by program compilers. self_tail_call_let inspects one block's last
 * statement and its terminator, has_self_tail_call applies that test to every block through
 * for_each_block, and is_boxed decides from the parameter count and the name.
 */
#include "codegen/core/body_shapes.h"

namespace vorpa::codegen {

const bir::Stmt::Let* self_tail_call_let(std::string_view name, std::span<const bir::Stmt> stmts,
                                         const bir::Terminator& terminator) {
    // Only the last statement can be the tail call; a self call followed by other statements is
    // not one.
    if (stmts.empty()) return nullptr;
    const auto* let = std::get_if<bir::Stmt::Let>(&stmts.back().kind);
    if (!let) return nullptr;
    const auto* fap = std::get_if<bir::Expr::Fap>(&let->expr->kind);
    if (!fap || fap->function != name) return nullptr;
    const auto* ret = std::get_if<bir::Terminator::Ret>(&terminator.kind);
    if (!ret) return nullptr;
    const auto* returned = std::get_if<bir::Arg::Var>(&ret->arg.kind);
    // The returned variable must be exactly the let's variable; returning any other variable means
    // the call's result is not what is returned.
    return returned && returned->index == let->var ? let : nullptr;
}

bool has_self_tail_call(std::string_view name, const bir::Block& body) {
    bool found = false;
    for_each_block(body, [&](const bir::Block& block) {
        if (self_tail_call_let(name, block.stmts, block.terminator)) found = true;
    });
    return found;
}

bool is_boxed(const bir::Declaration& declaration) {
    constexpr std::string_view kSuffix = "._boxed";
    // Both conditions must hold: exactly 16 parameters with the suffix is not boxed.
    return declaration.params.size() > kClosureMaxArgs && declaration.name.ends_with(kSuffix);
}

}  // namespace vorpa::codegen
