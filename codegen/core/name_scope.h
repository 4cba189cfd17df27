#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "error/codegen_error.h"

namespace vorpa::codegen {

// A generator's identifier for the trailing components of a Lean name.
using ComponentsIdentifier = std::function<std::string(std::span<const std::string>)>;

// Every name handed out in one target namespace (a Go package, a TypeScript module, ...),
// with the thing that owns it. Collisions and names under a reserved prefix are refused
// with a message that names the Lean things involved. One generator run owns a scope.
class NameScope {
  public:
    // `scope` names the namespace in messages, for instance "Go".
    explicit NameScope(std::string scope);

    // Refuses every later name that starts with the prefix.
    void reserve(std::string prefix);

    // Records a fixed name the generator needs; `owner` describes it in messages.
    std::expected<std::string, error::CodegenError> claim(std::string name, std::string owner);

    // Names the exported function `lean_name` from its last `suffix_length` components,
    // taking more components while the shorter name is held by a fixed name. The length
    // is between 1 and the number of components.
    std::expected<std::string, error::CodegenError> name_function(
        std::string_view lean_name, std::size_t suffix_length,
        const ComponentsIdentifier& identifier);

    // Every name handed out so far, in no particular order.
    std::vector<std::string> names() const;

  private:
    struct Entry {
        std::string owner;
        bool function;  // recorded by name_function rather than claim
    };

    std::expected<void, error::CodegenError> check_reserved(std::string_view name,
                                                            std::string_view owner) const;
    error::CodegenError collision(const Entry& holder, std::string_view owner,
                                  std::string_view name) const;

    std::string scope_;
    std::vector<std::string> reserved_;
    std::unordered_map<std::string, Entry> names_;
};

}  // namespace vorpa::codegen
