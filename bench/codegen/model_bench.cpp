// is_recursive and reachable_declarations on 10,000 declarations, the size of a large
// interface. Each should take well under a second; is_recursive runs beside a fresh walk from
// every node, the quadratic way to the same answers.

#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "codegen/core/reachable_types.h"
#include "codegen/core/recursion.h"

namespace {

using vorpa::codegen::DependencyGraph;
using vorpa::driver::FacadeType;

constexpr std::uint32_t kDeclarations = 10'000;

// A chain that ends in a cycle through its second half: the longest walks.
DependencyGraph chain_graph() {
    DependencyGraph graph;
    // Node i points to i + 1 and the last node back to 5,000, so nodes 5,000 to 9,999 form one
    // cycle and nodes 0 to 4,999 lead into it without being on it.
    graph.successors.resize(kDeclarations);
    for (std::uint32_t i = 0; i + 1 < kDeclarations; ++i)
        graph.successors[i].push_back(i + 1);
    graph.successors[kDeclarations - 1].push_back(kDeclarations / 2);
    return graph;
}

// Two successors per node, chosen at random.
DependencyGraph random_graph() {
    // A fixed seed gives the same graph on every run.
    std::mt19937 random(7);
    DependencyGraph graph;
    graph.successors.resize(kDeclarations);
    // The two targets may coincide or be the node itself.
    for (auto& successors : graph.successors)
        successors = {static_cast<std::uint32_t>(random() % kDeclarations),
                      static_cast<std::uint32_t>(random() % kDeclarations)};
    return graph;
}

// Whether each node reaches itself, by a fresh walk from each node.
std::vector<bool> walk_from_every_node(const DependencyGraph& graph) {
    const std::size_t count = graph.successors.size();
    std::vector<bool> out;
    std::vector<bool> visited;
    std::vector<std::uint32_t> stack;
    for (std::uint32_t node = 0; node < count; ++node) {
        // Reset for each node, which makes the whole function quadratic: on the chain graph each
        // of nodes 0 to 4,999 walks to the end without finding itself.
        visited.assign(count, false);
        // The walk starts from the successors, not from the node, so a node counts only if a path
        // of edges leads back to it; a self-loop is found on the first pop.
        stack.assign(graph.successors[node].begin(), graph.successors[node].end());
        bool found = false;
        while (!stack.empty() && !found) {
            const std::uint32_t next = stack.back();
            stack.pop_back();
            // Checked before the visited test, and the start node is never marked beforehand, so
            // arriving at it always ends the walk.
            found = next == node;
            if (visited[next]) continue;
            visited[next] = true;
            stack.insert(stack.end(), graph.successors[next].begin(), graph.successors[next].end());
        }
        out.push_back(found);
    }
    return out;
}

// The graph builder is a template argument, so one body registers a benchmark for each graph.
template <DependencyGraph (*make)()>
void BM_IsRecursive(benchmark::State& state) {
    const DependencyGraph graph = make();
    for (auto _ : state)
        benchmark::DoNotOptimize(vorpa::codegen::is_recursive(graph, 0, kDeclarations));
    // Items are nodes, so both functions report rates per node on the same graph.
    state.SetItemsProcessed(state.iterations() * kDeclarations);
}
BENCHMARK(BM_IsRecursive<chain_graph>)->Name("is_recursive/chain")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsRecursive<random_graph>)->Name("is_recursive/random")->Unit(benchmark::kMillisecond);

template <DependencyGraph (*make)()>
void BM_WalkFromEveryNode(benchmark::State& state) {
    const DependencyGraph graph = make();
    for (auto _ : state)
        benchmark::DoNotOptimize(walk_from_every_node(graph));
    state.SetItemsProcessed(state.iterations() * kDeclarations);
}
BENCHMARK(BM_WalkFromEveryNode<chain_graph>)
    ->Name("walk_from_every_node/chain")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkFromEveryNode<random_graph>)
    ->Name("walk_from_every_node/random")
    ->Unit(benchmark::kMillisecond);

FacadeType inductive(std::uint32_t index) {
    return {FacadeType::Inductive{"Demo.T" + std::to_string(index), {}}};
}

// Declaration i holds the next one, an option of a far one and a list of itself.
std::vector<vorpa::driver::TypeDecl> type_declarations() {
    std::vector<vorpa::driver::TypeDecl> types(kDeclarations);
    for (std::uint32_t i = 0; i < kDeclarations; ++i) {
        types[i].name = "Demo.T" + std::to_string(i);
        vorpa::driver::CtorDecl ctor;
        ctor.name = types[i].name + ".mk";
        // Type i's one constructor holds type i + 1 (type 9,999 wraps to type 0), an option of
        // type i × 7919 mod 10,000 (for i = 3, type 3,757), a list of itself and a Nat.
        for (FacadeType field :
             {inductive((i + 1) % kDeclarations),
              FacadeType{FacadeType::Option{inductive(i * 7919 % kDeclarations)}},
              FacadeType{FacadeType::List{inductive(i)}}, FacadeType{FacadeType::Builtin::Nat}}) {
            ctor.fields.push_back(
                {"field", std::move(field), {vorpa::driver::FieldKind::Erased{}}});
        }
        types[i].ctors.push_back(std::move(ctor));
    }
    return types;
}

void BM_ReachableDeclarations(benchmark::State& state) {
    const std::vector<vorpa::driver::TypeDecl> types = type_declarations();
    vorpa::driver::Export entry;
    entry.name = "Demo.run";
    // The run export takes type 0; the i + 1 fields chain from it through every type, which the
    // size check below expects.
    entry.params.push_back({vorpa::driver::FacadeParam::Value{"x", inductive(0)}});
    entry.result = FacadeType{FacadeType::Builtin::Unit};
    const std::vector<vorpa::driver::Export> exports = {entry};
    for (auto _ : state) {
        const auto reachable = vorpa::codegen::reachable_declarations(types, exports, {}, {});
        if (reachable.size() != kDeclarations) state.SkipWithError("not every declaration reached");
        benchmark::DoNotOptimize(reachable);
    }
    state.SetItemsProcessed(state.iterations() * kDeclarations);
}
BENCHMARK(BM_ReachableDeclarations)->Name("reachable_declarations")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
