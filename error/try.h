#pragma once

#include <expected>
#include <utility>

// Passing a failed step's error on: every layer returns std::expected, and a step that fails
// ends its caller with the same error, converted to the caller's error type.

// Evaluates `expr`, a std::expected, and returns its error from the enclosing function.
#define VORPA_TRY(expr)                                                  \
    do {                                                                 \
        if (auto&& vorpa_try_result = (expr); !vorpa_try_result)         \
            return std::unexpected(std::move(vorpa_try_result).error()); \
    } while (false)

// Declares `var`, naming the value of `expr` (a std::expected, kept in `var_result`), or
// returns the error of `expr` from the enclosing function.
#define VORPA_TRY_ASSIGN(var, expr)                                             \
    auto var##_result = (expr);                                                 \
    if (!var##_result) return std::unexpected(std::move(var##_result).error()); \
    auto& var = *var##_result
