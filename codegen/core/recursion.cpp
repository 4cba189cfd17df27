#include "codegen/core/recursion.h"

#include <algorithm>
#include <limits>

#include "platform/panic.h"

namespace vorpa::codegen {
namespace {

constexpr std::uint32_t kUnvisited = std::numeric_limits<std::uint32_t>::max();

// Strongly connected components by Tarjan's algorithm with an explicit stack, so that long
// chains of declarations cannot exhaust the thread's stack. A node lies on a cycle exactly
// when its component has more than one node or it has an edge to itself.
class CycleFinder {
  public:
    explicit CycleFinder(const DependencyGraph& graph)
        : graph_(graph),
          order_(graph.successors.size(), kUnvisited),
          low_(graph.successors.size(), 0),
          on_stack_(graph.successors.size(), false),
          on_cycle_(graph.successors.size(), false) {}

    bool on_cycle(std::uint32_t node) {
        if (order_[node] == kUnvisited) visit(node);
        return on_cycle_[node];
    }

  private:
    struct Frame {
        std::uint32_t node;
        std::size_t next;  // the position of the next successor to look at
    };

    bool in_graph(std::uint32_t node) const { return node < graph_.successors.size(); }

    void enter(std::uint32_t node) {
        order_[node] = low_[node] = counter_++;
        component_.push_back(node);
        on_stack_[node] = true;
        frames_.push_back({node, 0});
    }

    void visit(std::uint32_t root) {
        enter(root);
        while (!frames_.empty()) {
            Frame& frame = frames_.back();
            const std::vector<std::uint32_t>& successors = graph_.successors[frame.node];
            if (frame.next < successors.size()) {
                const std::uint32_t next = successors[frame.next++];
                if (!in_graph(next)) continue;
                if (order_[next] == kUnvisited) {
                    enter(next);  // invalidates `frame`
                } else if (on_stack_[next]) {
                    low_[frame.node] = std::min(low_[frame.node], order_[next]);
                }
                continue;
            }
            const std::uint32_t node = frame.node;
            frames_.pop_back();
            if (!frames_.empty()) {
                const std::uint32_t parent = frames_.back().node;
                low_[parent] = std::min(low_[parent], low_[node]);
            }
            if (low_[node] == order_[node]) close_component(node);
        }
    }

    // Pops the component whose first node is `root` off the component stack.
    void close_component(std::uint32_t root) {
        std::size_t start = component_.size();
        while (component_[--start] != root) {
        }
        const std::vector<std::uint32_t>& own = graph_.successors[root];
        const bool cycle =
            component_.size() - start > 1 || std::find(own.begin(), own.end(), root) != own.end();
        for (std::size_t i = start; i < component_.size(); ++i) {
            on_stack_[component_[i]] = false;
            on_cycle_[component_[i]] = cycle;
        }
        component_.resize(start);
    }

    const DependencyGraph& graph_;
    std::uint32_t counter_ = 0;
    std::vector<std::uint32_t> order_;
    std::vector<std::uint32_t> low_;
    std::vector<bool> on_stack_;
    std::vector<bool> on_cycle_;
    std::vector<std::uint32_t> component_;
    std::vector<Frame> frames_;
};

}  // namespace

std::vector<bool> is_recursive(const DependencyGraph& graph, std::size_t first, std::size_t last) {
    if (first > last || last > graph.successors.size()) {
        panic("is_recursive: the node range lies outside the dependency graph");
    }
    CycleFinder finder(graph);
    std::vector<bool> out;
    out.reserve(last - first);
    for (std::size_t node = first; node < last; ++node)
        out.push_back(finder.on_cycle(static_cast<std::uint32_t>(node)));
    return out;
}

}  // namespace vorpa::codegen
