#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vorpa::config {

// The runtime a generated crate runs on.
enum class Mode { PureRust, LeanOracle };

// The configuration word of a mode: "pure-rust" or "lean-oracle".
std::string_view mode_word(Mode mode);

// Attribute text for the generated items that `path` selects.
struct Attribute {
    std::string path;
    std::string attribute;

    bool operator==(const Attribute&) const = default;
};

// The `[rust]` table, fields in declaration order.
struct RustOptions {
    Mode mode = Mode::PureRust;
    std::map<std::string, std::string> rust_externs;
    std::map<std::string, std::string> extern_types;
    std::vector<Attribute> type_attributes;
    std::vector<Attribute> struct_attributes;
    std::vector<Attribute> enum_attributes;
    std::vector<Attribute> field_attributes;
    std::set<std::string> skip_debug;
    std::set<std::string> disable_comments;
    bool embed_sources = false;
    std::optional<std::string> facade_namespace;
    std::optional<std::filesystem::path> out_dir;
    // Kept and written into the JSON form; nothing in the tool acts on it.
    std::optional<bool> emit_rerun_if_changed;
    // Not part of the table: where each entry of `rust_externs` was written, as messages name
    // it ("the mapping on line 7 of vorpa.toml ([rust] rust-externs)"). An entry that the
    // build script gave has none.
    std::map<std::string, std::string> rust_extern_origins;

    bool operator==(const RustOptions&) const = default;
};

}  // namespace vorpa::config
