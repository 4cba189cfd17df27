#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/lean_options.h"
#include "config/rust_options.h"

namespace vorpa::config {

// A host type that another package provides for a Lean type.
struct ExternType {
    std::string package;
    std::string name;

    bool operator==(const ExternType&) const = default;
};

// The `[assurance]` table.
struct AssurancePolicy {
    std::vector<std::string> require_claims;
    std::vector<std::string> forbid_assumptions;

    bool operator==(const AssurancePolicy&) const = default;
};

// One output's configuration: a built-in language table or a plug-in entry.
struct Language {
    std::optional<std::filesystem::path> out;
    std::map<std::string, std::string> options;
    std::map<std::string, ExternType> extern_types;  // by Lean type name

    bool operator==(const Language&) const = default;
};

// The root of `vorpa.toml`. Paths are kept as written.
struct ProjectFile {
    std::filesystem::path project;
    LeanOptions lean;
    RustOptions rust;
    AssurancePolicy assurance;
    std::optional<Language> c;
    std::optional<Language> go;
    std::optional<Language> python;
    std::optional<Language> swift;
    std::optional<Language> ts;
    std::map<std::string, Language> plugins;

    bool operator==(const ProjectFile&) const = default;

    // The built-in table of that name, else the plug-in of exactly that name. "rust" finds
    // nothing: the Rust output is configured in `[rust]`.
    const Language* language(std::string_view name) const;

    // The configured languages: c, go, python, swift, ts in this order, then the plug-ins
    // by name. Tables without `out` are listed too.
    std::vector<std::pair<std::string, const Language*>> languages() const;
};

}  // namespace vorpa::config
