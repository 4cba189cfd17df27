#pragma once

#include <cstddef>
#include <span>
#include <variant>

#include "bir/program.h"

// Shapes of compiled bodies that every program compiler recognises the same way: self tail
// calls, which become jumps, and declarations whose arguments travel as one array.
namespace vorpa::codegen {

// Closures and calls take at most this many separate arguments; more go as one array.
inline constexpr std::size_t kClosureMaxArgs = 16;

// Calls `visit` on every block of a body: the body, join point bodies, case alternatives.
template <class Visit>
void for_each_block(const bir::Block& block, const Visit& visit) {
    visit(block);
    for (const bir::Stmt& stmt : block.stmts) {
        if (const auto* join = std::get_if<bir::Stmt::Join>(&stmt.kind)) {
            for_each_block(*join->body, visit);
        }
    }
    if (const auto* c = std::get_if<bir::Terminator::Case>(&block.terminator.kind)) {
        for (const bir::Alt& alt : c->alts) {
            std::visit([&](const auto& a) { for_each_block(a.body, visit); }, alt.kind);
        }
    }
}

// The `let` of a self tail call that ends these statements, if they end in one: a full
// application of `name` itself whose variable the terminator returns.
const bir::Stmt::Let* self_tail_call_let(std::string_view name, std::span<const bir::Stmt> stmts,
                                         const bir::Terminator& terminator);

// Whether a block of the body ends by returning an application of `name` itself.
bool has_self_tail_call(std::string_view name, const bir::Block& body);

// Whether calls pass the declaration's arguments as one array: a "._boxed" declaration of
// more than 16 parameters.
bool is_boxed(const bir::Declaration& declaration);

}  // namespace vorpa::codegen
