/*
 * Computes SHA-256 digests of workspace definitions and fingerprints of the records that use them.
 * component_digests first resolves every dependency name to a position in the list, then walks the
 * use graph with an iterative Tarjan pass that reports each strongly connected component after the
 * components it uses. A component is hashed as one text that lists its members in name order, with
 * their material and the digests of uses outside the component; each member's digest is then the
 * hash of that component digest and its own name. record_fingerprint takes the resulting map and
 * hashes a record's material together with the digests of the definitions it names.
 */
#include "codegen/core/assurance/fingerprints.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "error/try.h"
#include "platform/digest.h"
#include "platform/panic.h"

namespace vorpa::codegen::assurance {

namespace {

// Marks an unvisited definition in the walk and, reused as kNoComponent, a definition with no
// component yet, so positions must stay below it.
constexpr std::uint32_t kUnvisited = std::numeric_limits<std::uint32_t>::max();

// Every definition's uses as positions in the definitions list, in one flat array.
struct Graph {
    // Holds one entry per definition plus a final end. For example, if A uses B and B uses A, then
    // first_edge is {0,1,2} and edges is {1,0}.
    std::vector<std::size_t> first_edge;  // per definition, and one past the last
    std::vector<std::uint32_t> edges;

    // The definition position must be below the definition count, because first_edge[definition +
    // 1] has to exist.
    std::span<const std::uint32_t> uses(std::size_t definition) const {
        return std::span(edges).subspan(first_edge[definition],
                                        first_edge[definition + 1] - first_edge[definition]);
    }
};

std::expected<Graph, error::CodegenError> resolve_uses(
    std::span<const driver::DefinitionRecord> definitions) {
    // A name given twice resolves to the later definition.
    std::unordered_map<std::string_view, std::uint32_t> position;
    // The keys are views into the definitions' names, so this map is only valid while
    // `definitions` lives.
    position.reserve(definitions.size());
    for (std::size_t i = 0; i < definitions.size(); ++i)
        position.insert_or_assign(definitions[i].name, static_cast<std::uint32_t>(i));

    Graph graph;
    graph.first_edge.reserve(definitions.size() + 1);
    graph.first_edge.push_back(0);
    for (const driver::DefinitionRecord& definition : definitions) {
        for (const std::string& used : definition.dependencies) {
            const auto found = position.find(used);
            if (found == position.end()) {
                return std::unexpected(error::internal_error(
                    fmt::format("the definition {} uses {}, which the worker did not describe",
                                definition.name, used)));
            }
            // A dependency listed twice gives two edges to the same position.
            graph.edges.push_back(found->second);
        }
        // Closes this definition's range even when it has no uses, which keeps first_edge at size
        // + 1.
        graph.first_edge.push_back(graph.edges.size());
    }
    return graph;
}

// Tarjan's algorithm with explicit stacks. Calls `component(members)` for each strongly
// connected component, after every component that it uses.
template <class OnComponent>
void strongly_connected_components(const Graph& graph, std::size_t count, OnComponent&& component) {
    // Stands in for one recursive call; next_use is where to resume in the definition's uses once
    // a child returns.
    struct Frame {
        std::uint32_t definition;
        std::size_t next_use;  // position within the definition's uses
    };
    // index is the visit order, and low is the smallest index known to be reachable from a
    // definition while that definition is still on the stack.
    std::vector<std::uint32_t> index(count, kUnvisited);
    std::vector<std::uint32_t> low(count, 0);
    std::vector<bool> on_stack(count, false);
    std::vector<std::uint32_t> stack;
    std::vector<Frame> frames;
    std::vector<std::uint32_t> members;
    std::uint32_t next_index = 0;

    const auto visit = [&](std::uint32_t v) {
        index[v] = low[v] = next_index++;
        stack.push_back(v);
        on_stack[v] = true;
        frames.push_back({v, 0});
    };

    for (std::uint32_t root = 0; root < count; ++root) {
        if (index[root] != kUnvisited) continue;
        visit(root);
        while (!frames.empty()) {
            Frame& frame = frames.back();
            const std::uint32_t v = frame.definition;
            const auto uses = graph.uses(v);
            if (frame.next_use < uses.size()) {
                // Advances next_use before visiting w, so when this frame resumes it goes on past
                // w. The continue also keeps `frame` from being used after visit reallocates
                // `frames`.
                const std::uint32_t w = uses[frame.next_use++];
                if (index[w] == kUnvisited)
                    visit(w);  // invalidates `frame`
                else if (on_stack[w])
                    low[v] = std::min(low[v], index[w]);
                continue;
            }
            // Every use has been explored, which is the point where a recursive Tarjan would
            // return, so v's low is folded into its caller's low.
            frames.pop_back();
            if (!frames.empty()) {
                const std::uint32_t parent = frames.back().definition;
                low[parent] = std::min(low[parent], low[v]);
            }
            // Only the root of a component has low equal to its own index; other definitions stay
            // on the stack for that root to collect.
            if (low[v] != index[v]) continue;
            members.clear();
            // Pops down to and including v; everything above v on the stack belongs to v's
            // component.
            while (true) {
                if (stack.empty()) panic("v is on the stack");
                const std::uint32_t w = stack.back();
                stack.pop_back();
                on_stack[w] = false;
                members.push_back(w);
                if (w == v) break;
            }
            // The members buffer is reused for the next component, so the callback has to copy the
            // span it is given.
            component(std::span<const std::uint32_t>(members));
        }
    }
}

}  // namespace

std::expected<DefinitionDigests, error::CodegenError> component_digests(
    std::span<const driver::DefinitionRecord> definitions, std::string_view lean_version) {
    // The check uses >= because positions and component numbers are 32-bit and kUnvisited is
    // reserved as the sentinel.
    if (definitions.size() >= kUnvisited) panic("too many definitions to digest");
    VORPA_TRY_ASSIGN(graph, resolve_uses(definitions));

    constexpr std::uint32_t kNoComponent = kUnvisited;
    std::vector<std::uint32_t> component_of(definitions.size(), kNoComponent);
    std::vector<std::string> digests(definitions.size());
    std::uint32_t component_count = 0;
    // text and outside are reused across components so that each digest does not allocate again.
    std::string text;
    std::vector<std::uint32_t> outside;

    // Sorting members and uses by name makes the text independent of the input order and of
    // Tarjan's pop order.
    const auto by_name = [&](std::uint32_t a, std::uint32_t b) {
        return definitions[a].name < definitions[b].name;
    };
    const auto same_name = [&](std::uint32_t a, std::uint32_t b) {
        return definitions[a].name == definitions[b].name;
    };

    std::vector<std::uint32_t> members;
    strongly_connected_components(
        graph, definitions.size(), [&](std::span<const std::uint32_t> found) {
            const std::uint32_t component = component_count++;
            members.assign(found.begin(), found.end());
            // component_of is set before any uses are scanned, so edges inside the cycle are
            // recognised below.
            for (const std::uint32_t member : members)
                component_of[member] = component;
            std::ranges::sort(members, by_name);

            text.assign(kAssuranceLabel).append(" definitions\nlean ").append(lean_version);
            text += '\n';
            for (const std::uint32_t member : members) {
                text.append("member ").append(definitions[member].name).append("\n");
                text.append(definitions[member].material).append("\n");
                // Keeps only uses into earlier components. Edges inside the component are left
                // out, so a cycle never needs its own digest.
                outside.clear();
                for (const std::uint32_t used : graph.uses(member)) {
                    if (component_of[used] != component) outside.push_back(used);
                }
                std::ranges::sort(outside, by_name);
                // After the sort, a definition used several times is listed once.
                const auto repeated = std::ranges::unique(outside, same_name);
                outside.erase(repeated.begin(), repeated.end());
                for (const std::uint32_t used : outside) {
                    // The panic guards the ordering: every outside use belongs to a component that
                    // finished earlier, so its digest already exists.
                    if (digests[used].empty()) panic("a component is digested after those it uses");
                    text.append("uses ").append(definitions[used].name).append(" ");
                    text.append(digests[used]).append("\n");
                }
            }
            const std::string component_digest = platform::sha256_hex(text);
            for (const std::uint32_t member : members) {
                // Members of one cycle share the component digest but differ by name. For mutually
                // recursive A and B, one text is hashed once, and A's digest is
                // sha256_hex(component digest + "\nA").
                text.assign(component_digest).append("\n").append(definitions[member].name);
                digests[member] = platform::sha256_hex(text);
            }
        });

    DefinitionDigests result;
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        if (digests[i].empty()) panic("every definition is digested");
        // When a name appears twice, the later position writes last, so its digest is the one
        // kept.
        result.insert_or_assign(definitions[i].name, std::move(digests[i]));
    }
    return result;
}

std::expected<std::string, error::CodegenError> record_fingerprint(
    std::string_view material, std::span<const std::string> dependencies,
    const DefinitionDigests& digests, std::string_view lean_version) {
    // The dependencies are neither sorted nor deduplicated: listing [x, y] or [y, x] gives
    // different fingerprints.
    std::string text = fmt::format("{}\nlean {}\n{}", kAssuranceLabel, lean_version, material);
    for (const std::string& dependency : dependencies) {
        const auto found = digests.find(dependency);
        if (found == digests.end()) {
            return std::unexpected(error::internal_error(
                fmt::format("a record uses {}, which the worker did not describe", dependency)));
        }
        // Each dependency adds a line of the form "\nuses NAME DIGEST" after the material.
        fmt::format_to(std::back_inserter(text), "\nuses {} {}", dependency, found->second);
    }
    return platform::sha256_hex(text);
}

}  // namespace vorpa::codegen::assurance
