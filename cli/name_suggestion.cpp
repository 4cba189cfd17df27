/*
 * Builds the hint that follows an unknown-name error, from the compiled program's declarations.
 */
#include "cli/name_suggestion.h"

#include <vector>

#include <fmt/format.h>

#include "platform/command_line_usage.h"

namespace vorpa::cli {
namespace {

constexpr std::size_t kMostNamed = 5;

std::string quoted_list(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Commas go between names and "or" before the last: {a, b, c} gives `a`, `b` or `c`.
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += fmt::format("`{}`", names[i]);
    }
    return text;
}

}  // namespace

std::string declaration_suggestion(std::string_view given, const bir::Program& program) {
    std::vector<std::string> names;
    std::vector<std::string> ending_in_it;
    const std::string suffix = fmt::format(".{}", given);
    for (const bir::Declaration& declaration : program.declarations) {
        // Compiler auxiliaries, whose origin is another declaration, are neither suggested nor
        // matched.
        if (declaration.origin && *declaration.origin != declaration.name) continue;
        names.push_back(declaration.name);
        // Only whole trailing components match: given "add", the suffix ".add" matches "Nat.add"
        // but not "Nat.xadd"; at most kMostNamed are kept.
        if (declaration.name.ends_with(suffix) && ending_in_it.size() < kMostNamed)
            ending_in_it.push_back(declaration.name);
    }
    // Suffix matches win; only without any does the general suggestion over all names run.
    if (!ending_in_it.empty()) return fmt::format("; did you mean {}?", quoted_list(ending_in_it));
    return platform::suggestion(given, names);
}

}  // namespace vorpa::cli
