/*
 * Maps a language name to its configuration: the five built-in names select their optional table,
 * and any other name is looked up among the plug-ins. languages() lists what is present, built-ins
 * first in a fixed order, then plug-ins in map key order.
 */
#include "config/project_file.h"

#include <array>

namespace vorpa::config {
namespace {

// Sets the order of languages() and must name the same five languages that language() tests.
constexpr std::array<std::string_view, 5> kBuiltInLanguages = {"c", "go", "python", "swift", "ts"};

}  // namespace

const Language* ProjectFile::language(std::string_view name) const {
    const std::optional<Language>* table = name == "c"        ? &c
                                           : name == "go"     ? &go
                                           : name == "python" ? &python
                                           : name == "swift"  ? &swift
                                           : name == "ts"     ? &ts
                                                              : nullptr;
    // A built-in name with an absent table yields null without trying the plug-ins, so a plug-in
    // named "go" is never returned here.
    if (table) return *table ? &**table : nullptr;
    const auto plugin = plugins.find(std::string(name));
    return plugin == plugins.end() ? nullptr : &plugin->second;
}

std::vector<std::pair<std::string, const Language*>> ProjectFile::languages() const {
    std::vector<std::pair<std::string, const Language*>> found;
    for (const std::string_view name : kBuiltInLanguages) {
        if (const Language* table = language(name)) found.emplace_back(name, table);
    }
    for (const auto& [name, plugin] : plugins) found.emplace_back(name, &plugin);
    return found;
}

}  // namespace vorpa::config
