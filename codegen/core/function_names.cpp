#include "codegen/core/function_names.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "codegen/core/names.h"

namespace vorpa::codegen {

std::expected<std::string, error::CodegenError> go_function_name(NameScope& scope,
                                                                 std::string_view lean_name,
                                                                 std::size_t suffix_length) {
    return scope.name_function(lean_name, suffix_length,
                               [](std::span<const std::string> c) { return pascal_case_path(c); });
}

std::expected<std::string, error::CodegenError> c_function_name(NameScope& scope,
                                                                std::string_view lean_name,
                                                                std::size_t suffix_length,
                                                                std::string_view c_prefix) {
    return scope.name_function(lean_name, suffix_length,
                               [c_prefix](std::span<const std::string> c) {
                                   return fmt::format("{}_{}", c_prefix, c_api_name(c));
                               });
}

std::expected<std::string, error::CodegenError> ts_function_name(
    NameScope& scope, std::string_view lean_name, std::size_t suffix_length,
    const ComponentsIdentifier& ts_identifier) {
    return scope.name_function(lean_name, suffix_length,
                               [&ts_identifier](std::span<const std::string> c) {
                                   std::string name = ts_identifier(c);
                                   while (name.ends_with('_'))
                                       name.pop_back();
                                   return name;
                               });
}

std::vector<std::vector<std::string>> shortest_unique_suffixes(
    const std::vector<std::string>& lean_names) {
    std::vector<std::vector<std::string>> components;
    components.reserve(lean_names.size());
    std::size_t longest = 0;
    for (const std::string& name : lean_names) {
        components.push_back(lean_name_components(name));
        longest = std::max(longest, components.back().size());
    }

    // A suffix of length l clashes exactly when some other name of at least l components
    // ends with it, so counting the suffixes of each length settles every name at once
    // instead of comparing all pairs. Keys spell each component with its length, which
    // keeps components that contain separators apart.
    std::vector<std::string> keys(lean_names.size());
    std::vector<std::vector<std::string>> result(lean_names.size());
    std::vector<std::size_t> pending(lean_names.size());
    for (std::size_t k = 0; k < pending.size(); ++k)
        pending[k] = k;
    for (std::size_t l = 1; l <= longest && !pending.empty(); ++l) {
        std::unordered_map<std::string_view, std::size_t> counts;
        for (std::size_t k = 0; k < components.size(); ++k) {
            const auto& parts = components[k];
            if (parts.size() < l) continue;
            const std::string& part = parts[parts.size() - l];
            keys[k].insert(0, fmt::format("{}:{}", part.size(), part));
            ++counts[keys[k]];
        }
        std::vector<std::size_t> still_pending;
        for (const std::size_t k : pending) {
            const auto& parts = components[k];
            if (counts[keys[k]] == 1 || l == parts.size()) {
                result[k].assign(parts.end() - static_cast<std::ptrdiff_t>(l), parts.end());
            } else {
                still_pending.push_back(k);
            }
        }
        pending = std::move(still_pending);
    }
    return result;
}

std::vector<std::string> dedupe_names(const std::vector<std::string>& names) {
    // Most functions take at most one parameter: nothing to count.
    if (names.size() < 2) return names;
    std::vector<std::string> result;
    result.reserve(names.size());
    std::unordered_map<std::string_view, std::size_t> seen;
    for (const std::string& name : names) {
        const std::size_t occurrence = ++seen[name];
        result.push_back(occurrence == 1 ? name : fmt::format("{}{}", name, occurrence));
    }
    std::unordered_set<std::string_view> distinct(result.begin(), result.end());
    if (distinct.size() == result.size()) return result;
    // A numbered name met a name that already ended in that number; the position after the
    // last "_" cannot repeat, so this form is unique.
    for (std::size_t i = 0; i < result.size(); ++i) {
        result[i] = fmt::format("{}_{}", result[i], i);
    }
    return result;
}

}  // namespace vorpa::codegen
