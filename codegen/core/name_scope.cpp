/*
 * Tracks every name given out in one target namespace and who owns it. `reserve` adds forbidden
 * prefixes, `claim` records fixed names, and `name_function` builds function names from the
 * trailing components of a Lean name. Reserved prefixes are checked before collisions. Call order
 * matters: fixed names claimed first push later functions to longer names, but a function named
 * first makes a later `claim` of the same name fail.
 */
#include "codegen/core/name_scope.h"

#include <fmt/format.h>

#include "codegen/core/names.h"
#include "error/try.h"
#include "platform/panic.h"

namespace vorpa::codegen {

NameScope::NameScope(std::string scope) : scope_(std::move(scope)) {}

void NameScope::reserve(std::string prefix) {
    reserved_.push_back(std::move(prefix));
}

std::expected<void, error::CodegenError> NameScope::check_reserved(std::string_view name,
                                                                   std::string_view owner) const {
    for (const std::string& prefix : reserved_) {
        // Prefixes are tried in the order they were reserved, and the first match is reported.
        if (name.starts_with(prefix)) {
            return std::unexpected(error::configuration(fmt::format(
                "the {} name `{}` of {} starts with `{}`, which is reserved for generated "
                "internals",
                scope_, name, owner, prefix)));
        }
    }
    return {};
}

error::CodegenError NameScope::collision(const Entry& holder, std::string_view owner,
                                         std::string_view name) const {
    return error::configuration(
        fmt::format("{} and {} would both be named `{}` in {}; rename one of them in Lean",
                    holder.owner, owner, name, scope_));
}

std::expected<std::string, error::CodegenError> NameScope::claim(std::string name,
                                                                 std::string owner) {
    VORPA_TRY(check_reserved(name, owner));
    // A fixed name collides with any held name, whether that name is fixed or belongs to a
    // function.
    if (const auto held = names_.find(name); held != names_.end()) {
        return std::unexpected(collision(held->second, owner, name));
    }
    // `function` false marks a fixed name that later functions may grow past.
    names_.emplace(name, Entry{std::move(owner), false});
    return name;
}

std::expected<std::string, error::CodegenError> NameScope::name_function(
    std::string_view lean_name, std::size_t suffix_length, const ComponentsIdentifier& identifier) {
    std::string owner = fmt::format("function {}", lean_name);
    const std::vector<std::string> components = lean_name_components(lean_name);
    // A length outside 1..components is a caller's programming error, not a user's.
    if (suffix_length == 0 || suffix_length > components.size()) {
        panic(fmt::format("suffix length {} for the {} components of {}", suffix_length,
                          components.size(), lean_name));
    }
    // For Svc.Cart.add with suffix 1, the candidate is built from [add]. If a fixed name already
    // holds that identifier, it tries [Cart, add]. If a function holds it, or all three components
    // are used up, the result is a collision. The loop ends because n never passes the component
    // count.
    for (std::size_t n = suffix_length;; ++n) {
        std::string candidate = identifier(std::span(components).subspan(components.size() - n));
        // A reserved prefix is final: a longer name would only hide the problem.
        VORPA_TRY(check_reserved(candidate, owner));
        const auto held = names_.find(candidate);
        if (held == names_.end()) {
            names_.emplace(candidate, Entry{std::move(owner), true});
            return candidate;
        }
        // A function grows past a fixed name; between two functions it is a collision.
        if (n == components.size() || held->second.function) {
            return std::unexpected(collision(held->second, owner, candidate));
        }
    }
}

// Iteration order follows the unordered_map, so callers must not rely on the result's order.
std::vector<std::string> NameScope::names() const {
    std::vector<std::string> out;
    out.reserve(names_.size());
    for (const auto& [name, entry] : names_)
        out.push_back(name);
    return out;
}

}  // namespace vorpa::codegen
