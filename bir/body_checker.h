#pragma once

// The state with which validation walks the body of one declaration, shared by the block
// walk and the rules of statements and expressions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bir/program.h"
#include "bir/validation_error.h"

namespace vorpa::bir {

// Both object types, or the same type.
inline bool types_agree(IrType a, IrType b) {
    return a == b || (!is_unboxed(a) && !is_unboxed(b));
}

using DeclarationMap = std::unordered_map<std::string_view, const Declaration*>;

class BodyChecker {
  public:
    BodyChecker(const DeclarationMap& declarations, const Declaration& declaration,
                std::vector<ValidationError>& errors)
        : declarations_(declarations), declaration_(declaration), errors_(errors) {}

    const Declaration& declaration() const { return declaration_; }
    // The declaration of that name (the last one, when several share it), or null.
    const Declaration* find_declaration(std::string_view name) const;

    void report(std::string message);

    // Binds a parameter or `let` variable: reports an index bound before in this declaration,
    // then puts the variable in scope with its type.
    void bind_variable(std::uint32_t var, IrType type);
    // Reports an index bound before in this declaration and marks the index bound.
    void bind_join_index(std::uint32_t id);

    // The variables in scope change only through bind_variable; a mark taken before a nested
    // scope and restored after it puts them back as they were.
    std::size_t scope_mark() const { return shadowed_.size(); }
    void restore_scope(std::size_t mark);

    void declare_join_point(std::uint32_t id, const List<Param>& params) {
        join_points_[id] = &params;
    }
    void remove_join_point(std::uint32_t id) { join_points_.erase(id); }
    const List<Param>* join_point(std::uint32_t id) const;

    // The type of a variable in scope; reports a variable out of scope and gives nothing.
    std::optional<IrType> variable_type(std::uint32_t var);
    // Reports an argument whose type does not agree with `expected`, or an erased argument
    // where an unboxed value is expected.
    void check_arg(const Arg& arg, IrType expected, std::string_view context);
    // Reports a variable of an unboxed type.
    void require_object(std::uint32_t var, std::string_view context);

  private:
    const DeclarationMap& declarations_;
    const Declaration& declaration_;
    std::vector<ValidationError>& errors_;
    std::unordered_map<std::uint32_t, IrType> variables_;
    // Each binding of `variables_` with the type it replaced, so that nested scopes are undone
    // without copying the map.
    std::vector<std::pair<std::uint32_t, std::optional<IrType>>> shadowed_;
    std::unordered_map<std::uint32_t, const List<Param>*> join_points_;
    std::unordered_set<std::uint32_t> bound_;  // every index bound so far; only grows
};

// Appends the problems of the block and of every block nested in it.
void check_block(BodyChecker& checker, const Block& block);

// The rules of the statements that bind nothing: set, setTag, uset, sset, inc, dec, del.
void check_statement(BodyChecker& checker, const Stmt& stmt);

// The rules of the expression of a `let` whose variable has type `bound_as`.
void check_expr(BodyChecker& checker, IrType bound_as, const Expr& expr);

}  // namespace vorpa::bir
