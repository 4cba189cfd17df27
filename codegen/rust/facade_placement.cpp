/*
 * Decides where each Lean type and export lands in the generated Rust facade and what it is named,
 * then writes the resulting module tree. place_item maps a Lean name's namespace to nested
 * modules, claims module and item names per module, and records collisions and name mappings in
 * the shared PlacementContext. build_facade_placement places types and then exports in sorted
 * order, and marks recursive types by running Tarjan's algorithm over the references between
 * constructor fields. Texts added per module through add_to_facade_tree are written as nested `pub
 * mod` blocks by write_facade_tree, and write_opaque_markers emits the `__opaque` marker types.
 */
#include "codegen/rust/facade_placement.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "codegen/core/names.h"
#include "codegen/rust/rust_syntax.h"
#include "platform/overloaded.h"

namespace vorpa::codegen::rust {
namespace {

// Two leading underscores belong to generated internals (`__vrp`, `__opaque`, ...).
bool is_reserved(std::string_view name) {
    return name.size() >= 2 && name.starts_with("__");
}

// The runtime's names that generated bodies import (`use ::vorpa::__runtime::{self as rt,
// Obj}`): a type or module of the facade named so would be hidden inside them.
bool imported_by_bodies(std::string_view name) {
    return name == "Obj" || name == "rt";
}

// Module names are claimed in the node's types set, since Rust types and modules share a
// namespace. "_root_" is kept as written; every other component is snake-cased and numbered with
// `_ns` away from taken names and from `Obj`/`rt`.
std::string child_module_name(PlacementModule& node, const std::string& component) {
    if (component == "_root_") return component;
    std::string name = numbered_name(
        rust_snake_identifier(component), "_ns",
        [&](const std::string& n) { return node.types.contains(n) || imported_by_bodies(n); });
    node.types.insert(name);
    return name;
}

// A name of underscores only gives "__"-prefixed bases that numbering keeps reserved: such a
// name takes "item" as its base instead, so that placement always ends.
std::string item_name(std::set<std::string>& taken, std::string base) {
    if (is_reserved(base)) base = "item";
    // `Obj` and `rt` take a trailing underscore before numbering, so the generated bodies' import
    // does not hide the item.
    if (imported_by_bodies(base)) base += '_';
    std::string name = numbered_name(
        base, "_", [&](const std::string& n) { return taken.contains(n) || is_reserved(n); });
    taken.insert(name);
    return name;
}

// Appends the name of every inductive type appearing anywhere inside `type`, through type
// arguments, containers, products, results and function parameters. A name is appended once per
// occurrence, and other kinds add nothing.
void collect_inductive_refs(const driver::FacadeType& type, std::vector<std::string>& names) {
    using T = driver::FacadeType;
    std::visit(Overloaded{
                   [&](const T::Inductive& i) {
                       names.push_back(i.name);
                       for (const T& arg : i.args)
                           collect_inductive_refs(arg, names);
                   },
                   [&](const T::Option& o) { collect_inductive_refs(*o.element, names); },
                   [&](const T::List& l) { collect_inductive_refs(*l.element, names); },
                   [&](const T::Array& a) { collect_inductive_refs(*a.element, names); },
                   [&](const T::Io& i) { collect_inductive_refs(*i.value, names); },
                   [&](const T::BaseIo& i) { collect_inductive_refs(*i.value, names); },
                   [&](const T::Prod& p) {
                       collect_inductive_refs(*p.first, names);
                       collect_inductive_refs(*p.second, names);
                   },
                   [&](const T::Except& e) {
                       collect_inductive_refs(*e.error, names);
                       collect_inductive_refs(*e.value, names);
                   },
                   [&](const T::Eio& e) {
                       collect_inductive_refs(*e.error, names);
                       collect_inductive_refs(*e.value, names);
                   },
                   [&](const T::Function& f) {
                       for (const T& param : f.params)
                           collect_inductive_refs(param, names);
                       collect_inductive_refs(*f.result, names);
                   },
                   [](const auto&) {},
               },
               type.kind);
}

// Tarjan's strongly connected components; components are numbered in completion order.
struct Components {
    // index is each vertex's visit number (-1 while unvisited), low is the smallest index
    // reachable from its subtree among vertices still on the stack, and component is the number
    // assigned when its component completes.
    const std::vector<std::vector<std::uint32_t>>& edges;
    std::vector<std::int64_t> index, low;
    std::vector<bool> on_stack;
    std::vector<std::uint32_t> stack, component;
    std::int64_t next_index = 0;
    std::uint32_t next_component = 0;

    explicit Components(const std::vector<std::vector<std::uint32_t>>& e)
        : edges(e),
          index(e.size(), -1),
          low(e.size(), 0),
          on_stack(e.size(), false),
          component(e.size(), 0) {}

    // Depth-first visit. A vertex whose low equals its own index is the root of a component, and
    // it pops the stack down to itself into that component. The recursion goes as deep as the
    // longest chain of unvisited vertices.
    void visit(std::uint32_t v) {
        index[v] = low[v] = next_index++;
        stack.push_back(v);
        on_stack[v] = true;
        for (const std::uint32_t w : edges[v]) {
            if (index[w] < 0) {
                visit(w);
                low[v] = std::min(low[v], low[w]);
            } else if (on_stack[w]) {
                low[v] = std::min(low[v], index[w]);
            }
        }
        if (low[v] != index[v]) return;
        std::uint32_t w = 0;
        do {
            w = stack.back();
            stack.pop_back();
            on_stack[w] = false;
            component[w] = next_component;
        } while (w != v);
        ++next_component;
    }
};

}  // namespace

// Places `lean_name`, which must have at least one component, as a type or a function. Its last
// component names the item and the others become modules, minus a leading facade namespace or
// under `_root_` otherwise. With namespace `App`, `App.Geo.Point` goes to the module made from
// `Geo`, while `Std.Foo` goes under `_root_` and the module made from `Std`. Modules are created
// on first use and keep their Rust name afterwards.
ItemPlacement place_item(PlacementContext& context, std::string_view lean_name, ItemKind kind) {
    std::vector<std::string> components = lean_name_components(lean_name);
    const std::string own = components.back();
    components.pop_back();
    if (!components.empty() && components.front() == context.facade_namespace) {
        components.erase(components.begin());
    } else {
        components.insert(components.begin(), "_root_");
    }
    ItemPlacement placement;
    PlacementModule* node = &context.root;
    for (const std::string& component : components) {
        auto child = node->children.find(component);
        if (child == node->children.end()) {
            PlacementModule fresh;
            fresh.rust_name = child_module_name(*node, component);
            child = node->children.emplace(component, std::move(fresh)).first;
        }
        placement.module_path.push_back(child->second.rust_name);
        node = &child->second;
    }
    std::set<std::string>& taken = kind == ItemKind::Type ? node->types : node->values;
    const std::string base = kind == ItemKind::Type ? rust_type_identifier(own)
                                                    : rust_snake_identifier(own);
    // A base already claimed in this module is reported as a collision. The report names the
    // mapping that holds that path or, when none does, a module. Placement still goes on with a
    // numbered name so that later items are placed.
    if (taken.contains(base)) {
        const std::string path = item_path(placement.module_path, base);
        const auto holder =
            std::find_if(context.mappings.begin(), context.mappings.end(),
                         [&](const NameMapping& mapping) { return mapping.rust_path == path; });
        const std::string held_by = holder != context.mappings.end()
                                        ? fmt::format("{} {}", holder->kind, holder->lean_name)
                                        : "a module of the facade";
        context.collisions.push_back(error::configuration(
            fmt::format("{} and {} {} would both be named `{}` in Rust; rename one of them in Lean",
                        held_by, kind == ItemKind::Type ? "type" : "function", lean_name, path)));
    }
    placement.name = item_name(taken, base);
    // The mapping's last field is set when the Rust name, raw prefix aside, differs from the Lean
    // component, that is, when the item was renamed.
    context.mappings.push_back(NameMapping{std::string(lean_name),
                                           kind == ItemKind::Type ? "type" : "function",
                                           item_path(placement.module_path, placement.name),
                                           without_raw_prefix(placement.name) != own});
    return placement;
}

// Items are placed in sorted name order, types before exports, so names and collision numbering do
// not depend on input order.
FacadePlacement build_facade_placement(
    std::span<const driver::TypeDecl* const> types, std::span<const driver::Export> exports,
    PlacementContext& context, std::optional<std::string> oracle_module, Shaping& shaping,
    const std::map<std::string, std::string, std::less<>>& fingerprints) {
    FacadePlacement placement{{}, std::move(oracle_module), {}, {}, {}, shaping, fingerprints, {},
                              {}, {}};
    std::vector<std::string_view> type_names, export_names;
    for (const driver::TypeDecl* type : types)
        type_names.push_back(type->name);
    for (const driver::Export& e : exports)
        export_names.push_back(e.name);
    std::sort(type_names.begin(), type_names.end());
    std::sort(export_names.begin(), export_names.end());
    for (const std::string_view name : type_names) {
        ItemPlacement item = place_item(context, name, ItemKind::Type);
        placement.type_names.insert(item.name);
        placement.placements.insert_or_assign(std::string(name), std::move(item));
    }
    for (const std::string_view name : export_names)
        placement.placements.insert_or_assign(std::string(name),
                                              place_item(context, name, ItemKind::Function));

    // Types are numbered by input position. Edges go from a type to each listed type its
    // constructor fields mention; references to types outside `types` are dropped.
    std::unordered_map<std::string_view, std::uint32_t> numbers;
    for (std::uint32_t i = 0; i < types.size(); ++i) {
        placement.types.insert_or_assign(types[i]->name, types[i]);
        numbers.insert_or_assign(types[i]->name, i);
    }
    std::vector<std::vector<std::uint32_t>> edges(types.size());
    for (std::uint32_t i = 0; i < types.size(); ++i) {
        for (const driver::CtorDecl& ctor : types[i]->ctors) {
            for (const driver::FieldDecl& field : ctor.fields) {
                std::vector<std::string> names;
                collect_inductive_refs(field.ty, names);
                for (const std::string& name : names) {
                    if (auto found = numbers.find(name); found != numbers.end())
                        edges[i].push_back(found->second);
                }
            }
        }
    }
    Components components(edges);
    for (std::uint32_t i = 0; i < types.size(); ++i) {
        if (components.index[i] < 0) components.visit(i);
    }
    std::vector<std::uint32_t> sizes(components.next_component, 0);
    for (const std::uint32_t c : components.component)
        ++sizes[c];
    // A type is recursive when it refers directly to a type of its own component, or when that
    // component has more than one member. If A and B mention each other, both get the same
    // component number; a type mentioning itself is recursive alone; a type D that only mentions A
    // is not.
    for (std::uint32_t i = 0; i < types.size(); ++i) {
        const std::uint32_t c = components.component[i];
        const bool self_edge = std::any_of(edges[i].begin(), edges[i].end(), [&](std::uint32_t w) {
            return components.component[w] == c;
        });
        if (self_edge || sizes[c] > 1) placement.recursive.insert_or_assign(types[i]->name, c);
    }
    return placement;
}

// Joins modules and name with `::`; an empty path gives the name alone.
std::string item_path(std::span<const std::string> module_path, std::string_view name) {
    std::string path;
    for (const std::string& module : module_path)
        path += module + "::";
    return path + std::string(name);
}

std::string super_prefix(std::size_t depth) {
    std::string prefix;
    for (std::size_t i = 0; i < depth; ++i)
        prefix += "super::";
    return prefix;
}

// Climbs `depth` levels to the facade root and then descends: depth 2, path [geo] and `Point` give
// `super::super::geo::Point`.
std::string relative_item_path(std::span<const std::string> module_path, std::string_view name,
                               std::size_t depth) {
    return super_prefix(depth) + item_path(module_path, name);
}

// Missing modules on the path are created, and the texts of one module keep the order they were
// added in.
void add_to_facade_tree(FacadeTree& tree, std::span<const std::string> module_path,
                        std::string text) {
    FacadeTree* node = &tree;
    for (const std::string& module : module_path)
        node = &node->children[module];
    node->texts.push_back(std::move(text));
}

// Splits on '\n' and drops a '\r' before it, so "a\r\nb\n" writes `a` and `b`. A final newline
// adds no empty line, while inner empty lines are kept.
void write_lines(SourceWriter& writer, std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        writer.line(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// A module's own texts come before its child modules, and each child follows the order of the
// children container.
void write_facade_tree(const FacadeTree& tree, SourceWriter& writer) {
    for (const std::string& text : tree.texts)
        write_lines(writer, text);
    for (const auto& [name, child] : tree.children) {
        writer.open(fmt::format("pub mod {} {{", name));
        write_facade_tree(child, writer);
        writer.close("}");
    }
}

// Each marker is an empty enum, so it has no values and only identifies a type. Its doc names the
// exact Lean type when known and otherwise the head constant. A LeanLayout impl with the
// fingerprint is added only when there is a head and a fingerprint for it.
void write_opaque_markers(const FacadePlacement& placement, SourceWriter& writer) {
    writer.open("pub mod __opaque {");
    writer.line("//! Marker types identifying Lean types exposed as opaque values.");
    for (const auto& [key, name] : placement.opaque_markers) {
        const auto& [head, lean_type] = key;
        if (!lean_type.empty())
            writer.line(fmt::format("/// Values of Lean type `{}`.", rust_comment_text(lean_type)));
        else if (head)
            writer.line(fmt::format("/// Values of Lean types `{} ...` in generic items.",
                                    rust_comment_text(*head)));
        else
            writer.line("/// Values of Lean types without a named head constant in generic items.");
        writer.line(fmt::format("pub enum {} {{}}", name));
        if (!head) continue;
        const auto fingerprint = placement.fingerprints.find(*head);
        if (fingerprint == placement.fingerprints.end()) continue;
        writer.open(fmt::format("impl ::vorpa::LeanLayout for {} {{", name));
        writer.line(fmt::format("const FINGERPRINT: &'static str = \"{}\";", fingerprint->second));
        writer.close("}");
    }
    writer.close("}");
}

}  // namespace vorpa::codegen::rust
