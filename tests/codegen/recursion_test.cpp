/*
 * Tests is_recursive, which marks each node in a half-open index range of a successor graph as
 * lying on a cycle or not. all_recursive asks about every node, and reaches_itself restates the
 * definition as a fresh search per node, against which random graphs are checked. Successor
 * indices at or past the graph's size count as no edge. A million-node chain checks that long
 * paths need no deep stack.
 */
#include "codegen/core/recursion.h"

#include <gtest/gtest.h>

#include <random>

namespace vorpa::codegen {
namespace {

using Graph = std::vector<std::vector<std::uint32_t>>;

// The range [0, size) covers every node.
std::vector<bool> all_recursive(const Graph& successors) {
    return is_recursive({successors}, 0, successors.size());
}

// The definition itself: a fresh walk from each node's successors until it meets the node.
std::vector<bool> reaches_itself(const Graph& graph) {
    std::vector<bool> out;
    for (std::uint32_t node = 0; node < graph.size(); ++node) {
        std::vector<bool> visited(graph.size(), false);
        std::vector<std::uint32_t> stack(graph[node].begin(), graph[node].end());
        bool found = false;
        while (!stack.empty() && !found) {
            const std::uint32_t next = stack.back();
            stack.pop_back();
            // Indices past the graph are skipped, matching the case that treats them as no edges.
            if (next >= graph.size()) continue;
            found = next == node;
            // found is set before the visited check, so meeting the start node ends the search
            // even on a revisit.
            if (visited[next]) continue;
            visited[next] = true;
            stack.insert(stack.end(), graph[next].begin(), graph[next].end());
        }
        out.push_back(found);
    }
    return out;
}

TEST(IsRecursive, Cases) {
    struct Case {
        const char* what;
        Graph graph;
        std::vector<bool> recursive;
    };
    const std::vector<Case> cases = {
        {"no successors", {{}}, {false}},
        {"an edge to itself", {{0}}, {true}},
        {"a two-node cycle", {{1}, {0}}, {true, true}},
        {"reaches a cycle without being on it", {{1}, {2}, {1}}, {false, true, true}},
        {"a chain", {{1}, {2}, {}}, {false, false, false}},
        {"a diamond", {{1, 2}, {3}, {3}, {}}, {false, false, false, false}},
        {"successors outside the graph are no edges", {{7, 0xffffffffu}, {1, 9}}, {false, true}},
        {"two cycles joined one way", {{1}, {0, 2}, {3}, {2}}, {true, true, true, true}},
        {"repeated edges", {{1, 1}, {}}, {false, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(all_recursive(c.graph), c.recursive) << c.what;

    // The range [1, 3) asks about nodes 1 and 2 only, both on the cycle 1 → 2 → 1; node 3's own
    // loop lies outside the range.
    EXPECT_EQ(is_recursive({{{1}, {2}, {1}, {3}}}, 1, 3), (std::vector<bool>{true, true}));
    // An empty range gives an empty answer.
    EXPECT_EQ(is_recursive({{{0}}}, 1, 1), std::vector<bool>{});
}

TEST(IsRecursive, AgreesWithAWalkFromEveryNode) {
    // A fixed seed makes every round repeatable.
    std::mt19937 random(20240611);
    for (int round = 0; round < 300; ++round) {
        const std::uint32_t nodes = 1 + random() % 12;
        Graph graph(nodes);
        const std::uint32_t edges = random() % (2 * nodes + 1);
        for (std::uint32_t e = 0; e < edges; ++e)
            graph[random() % nodes].push_back(random() % (nodes + 1));  // some point outside
        ASSERT_EQ(all_recursive(graph), reaches_itself(graph)) << "round " << round;
    }
}

TEST(IsRecursive, LongChainsNeedNoDeepStack) {
    constexpr std::uint32_t kNodes = 1'000'000;
    Graph graph(kNodes);
    for (std::uint32_t i = 0; i + 1 < kNodes; ++i)
        graph[i].push_back(i + 1);
    // Closing the chain back at the midpoint puts nodes 500,000 to 999,999 on one cycle; the nodes
    // before it only lead into it.
    graph[kNodes - 1].push_back(kNodes / 2);
    const std::vector<bool> recursive = all_recursive(graph);
    EXPECT_FALSE(recursive[kNodes / 2 - 1]);
    EXPECT_TRUE(recursive[kNodes / 2]);
    EXPECT_TRUE(recursive[kNodes - 1]);
}

}  // namespace
}  // namespace vorpa::codegen
