#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "driver/records/facade.h"
#include "driver/records/interface.h"

// Canonical texts of the interface's types and their layouts, and the layout fingerprints
// that back ends record beside the types they describe. Every interface type that a layout
// reaches is written out in place where it is reached; one reached again inside its own
// description is written "(rec NAME)", and types outside the interface "(external NAME)".
// The texts matter only through their digests, so every character is part of the format.

namespace vorpa::codegen::assurance {

inline constexpr std::string_view kLayoutLabel = "vorpa-layout-1";

// The interface's type declarations by name; a name listed twice keeps the later one.
class InterfaceTypes {
  public:
    explicit InterfaceTypes(std::span<const driver::TypeDecl> types);
    const driver::TypeDecl* find(std::string_view name) const;

  private:
    std::unordered_map<std::string_view, const driver::TypeDecl*> by_name_;
};

// The names of the types whose layouts are being written, innermost last.
class DescriptionStack {
  public:
    void push(std::string_view name);
    void pop();
    bool contains(std::string_view name) const { return names_.contains(name); }
    bool empty() const { return order_.empty(); }

  private:
    std::vector<std::string_view> order_;
    std::unordered_multiset<std::string_view> names_;
};

// Each appends its text to `out`. The walk keeps its own stack on the heap, so nesting of
// any depth is fine. The declarations must outlive the stack's entries.
void describe_type(const InterfaceTypes& types, const driver::FacadeType& type,
                   DescriptionStack& stack, std::string& out);
void describe_type_reference(const InterfaceTypes& types, std::string_view name,
                             DescriptionStack& stack, std::string& out);
void describe_type_layout(const InterfaceTypes& types, const driver::TypeDecl& type,
                          DescriptionStack& stack, std::string& out);

// From each type's name to the SHA-256 of the layout label, the Lean version line and its
// layout text (a name listed twice keeps the later fingerprint). Layout texts grow with
// every path between interface types, so they are digested as they are written, never held.
std::map<std::string, std::string, std::less<>> layout_fingerprints(
    std::span<const driver::TypeDecl> types, std::string_view lean_version);

}  // namespace vorpa::codegen::assurance
