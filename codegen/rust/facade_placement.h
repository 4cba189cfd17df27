#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codegen/core/assurance/metadata_files.h"
#include "codegen/core/source_writer.h"
#include "codegen/rust/shaping.h"
#include "driver/records/interface.h"
#include "error/codegen_error.h"

// Where every item of the typed facade lives and what it is called, decided before any facade
// text is written: Lean namespaces become nested Rust modules below the facade root, names
// that collide are renamed by fixed rules, and every placement becomes an entry of
// names.json. Also the tree into which the facade's texts are collected, and the module of
// marker types for values the facade shows only opaquely.
namespace vorpa::codegen::rust {

using NameMapping = assurance::NameInfo;

// A Rust module path from the facade root down, and the item's name in that module.
struct ItemPlacement {
    std::vector<std::string> module_path;
    std::string name;
};

struct PlacementModule {
    std::string rust_name;
    std::set<std::string> types;                      // types and child modules
    std::set<std::string> values;                     // functions
    std::map<std::string, PlacementModule> children;  // by Lean name component
};

struct PlacementContext {
    std::string facade_namespace;
    std::vector<NameMapping> mappings;  // in placement order
    PlacementModule root;
    // Two Lean items whose Rust names meet: numbering one of them would make which one keeps
    // the name depend on every other name of the program, so generation refuses them.
    std::vector<error::CodegenError> collisions;
};

enum class ItemKind { Type, Function };

// Places one item and records its mapping.
ItemPlacement place_item(PlacementContext& context, std::string_view lean_name, ItemKind kind);

// The handler trait of one async operation type.
struct AsyncHandler {
    std::vector<std::string> module_path;
    std::string trait_name;
    std::vector<std::string> methods;  // one per constructor
};

struct FacadePlacement {
    std::vector<NameMapping> further_mappings;  // constructors and fields
    std::optional<std::string> oracle_module;   // set in mode LeanOracle only
    std::map<std::string, const driver::TypeDecl*, std::less<>> types;
    std::map<std::string, ItemPlacement, std::less<>> placements;
    std::map<std::string, std::uint32_t, std::less<>> recursive;  // name to its component
    Shaping& shaping;
    const std::map<std::string, std::string, std::less<>>& fingerprints;
    // The marker types of opaque values, by head constant and Lean type text; the text is
    // empty for the one marker of a head whose types mention a type parameter.
    std::map<std::pair<std::optional<std::string>, std::string>, std::string> opaque_markers;
    std::map<std::string, AsyncHandler, std::less<>> handlers;         // by operation type
    // The Rust names of the facade's types: a type parameter named like one would hide it.
    std::set<std::string> type_names;
};

// Places the facade's types, then its functions, each in byte order of their Lean names, and
// finds the types that lie on reference cycles.
FacadePlacement build_facade_placement(
    std::span<const driver::TypeDecl* const> types, std::span<const driver::Export> exports,
    PlacementContext& context, std::optional<std::string> oracle_module, Shaping& shaping,
    const std::map<std::string, std::string, std::less<>>& fingerprints);

// "super::" `depth` times.
std::string super_prefix(std::size_t depth);

// "a::b::Name".
std::string item_path(std::span<const std::string> module_path, std::string_view name);
// item_path seen from `depth` modules below the facade root.
std::string relative_item_path(std::span<const std::string> module_path, std::string_view name,
                               std::size_t depth);

// The facade's texts by Rust module.
struct FacadeTree {
    std::vector<std::string> texts;
    std::map<std::string, FacadeTree> children;
};

void add_to_facade_tree(FacadeTree& tree, std::span<const std::string> module_path,
                        std::string text);

// Writes a text line by line at the writer's level: a trailing carriage return of a line is
// dropped and a final line feed makes no further line.
void write_lines(SourceWriter& writer, std::string_view text);

// The tree as nested `pub mod` blocks at the writer's current level.
void write_facade_tree(const FacadeTree& tree, SourceWriter& writer);

// The module `__opaque` of marker types.
void write_opaque_markers(const FacadePlacement& placement, SourceWriter& writer);

}  // namespace vorpa::codegen::rust
