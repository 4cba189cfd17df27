#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Which type declarations contain themselves without indirection. Generators that lay values
// out inline (Swift, Go) must box a field on such a cycle.
namespace vorpa::codegen {

// Nodes are declarations; node i refers to the nodes successors[i] without indirection.
// Successors outside the graph are no edges.
struct DependencyGraph {
    std::vector<std::vector<std::uint32_t>> successors;
};

// Whether a reference to node `index` is an edge: the index names a declaration of the list
// and the caller marked that declaration a candidate.
inline bool is_candidate(std::uint32_t index, const std::vector<bool>& candidates) {
    return index < candidates.size() && candidates[index];
}

// For each node of [first, last), in order: whether it reaches itself along one or more
// edges. A node with an edge to itself is recursive. Linear in the size of the graph.
std::vector<bool> is_recursive(const DependencyGraph& graph, std::size_t first, std::size_t last);

}  // namespace vorpa::codegen
