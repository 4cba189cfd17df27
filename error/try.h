#pragma once

#include <expected>
#include <type_traits>
#include <utility>

// Passing a failed step's error on: every layer returns std::expected, and a step that fails
// ends its caller with the same error, converted to the caller's error type.

namespace vorpa::error {

// Whether VORPA_TRY may drop the value of a successful step. A move-only value owns something
// (a lock, a handle, a directory to clean up) that must live on past the step's statement.
template <typename Expected>
inline constexpr bool droppable_on_success =
    std::is_void_v<typename std::remove_cvref_t<Expected>::value_type> ||
    std::is_copy_constructible_v<typename std::remove_cvref_t<Expected>::value_type>;

}  // namespace vorpa::error

// Evaluates `expr`, a std::expected, and returns its error from the enclosing function. The
// value is dropped at the end of the statement; a value that must be kept (a lock, a handle)
// is refused at compile time: name it with VORPA_TRY_ASSIGN.
#define VORPA_TRY(expr)                                                                     \
    do {                                                                                    \
        auto&& vorpa_try_result = (expr);                                                   \
        static_assert(::vorpa::error::droppable_on_success<decltype(vorpa_try_result)>,     \
                      "VORPA_TRY would release what this step holds: keep it with "         \
                      "VORPA_TRY_ASSIGN");                                                  \
        if (!vorpa_try_result) return std::unexpected(std::move(vorpa_try_result).error()); \
    } while (false)

// Declares `var`, naming the value of `expr` (a std::expected, kept in `var_result`), or
// returns the error of `expr` from the enclosing function.
#define VORPA_TRY_ASSIGN(var, expr)                                             \
    auto var##_result = (expr);                                                 \
    if (!var##_result) return std::unexpected(std::move(var##_result).error()); \
    auto& var = *var##_result
