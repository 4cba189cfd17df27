#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/core/name_scope.h"
#include "error/codegen_error.h"

// Names of exported functions in the generators' scopes. A generator claims its fixed names
// first, computes `shortest_unique_suffixes` over all its functions, then names each function
// with the length of its suffix. Python and Swift pass their identifier functions to
// `NameScope::name_function` directly.
namespace vorpa::codegen {

// Go: the PascalCase path of the components.
std::expected<std::string, error::CodegenError> go_function_name(NameScope& scope,
                                                                 std::string_view lean_name,
                                                                 std::size_t suffix_length);

// C host API: "{c_prefix}_{c_api_name of the components}".
std::expected<std::string, error::CodegenError> c_function_name(NameScope& scope,
                                                                std::string_view lean_name,
                                                                std::size_t suffix_length,
                                                                std::string_view c_prefix);

// TypeScript: the generator's identifier with every trailing "_" removed.
std::expected<std::string, error::CodegenError> ts_function_name(
    NameScope& scope, std::string_view lean_name, std::size_t suffix_length,
    const ComponentsIdentifier& ts_identifier);

// For each Lean name, in order, its shortest run of trailing components that no other name
// of the list ends with (all its components when there is none). A name repeated at
// another position counts as another name.
std::vector<std::vector<std::string>> shortest_unique_suffixes(
    const std::vector<std::string>& lean_names);

// `shortest_unique_suffixes` of the Lean names of a boundary's types or functions, in order.
template <typename Named>
std::vector<std::vector<std::string>> lean_name_suffixes(const std::vector<Named>& named) {
    std::vector<std::string> lean_names;
    lean_names.reserve(named.size());
    for (const Named& item : named)
        lean_names.push_back(item.lean_name);
    return shortest_unique_suffixes(lean_names);
}

// The texts made unique: the k-th occurrence of a text gets k appended (x, x2, x3); when
// that still leaves a repeat, every element gets "_" and its position appended.
std::vector<std::string> dedupe_names(const std::vector<std::string>& names);

}  // namespace vorpa::codegen
