#pragma once

#include <cstddef>
#include <cstdlib>

#include "runtime/panic.h"
#include "runtime/vorpa_api.h"

namespace vorpa::runtime {

// The explicit stack of the graph walks (freeing, marking), so that lists and trees of any
// depth are handled without recursion. It holds no memory until it first needs some, so
// a release that kills no child allocates nothing.
class WorkStack {
public:
    WorkStack() = default;
    explicit WorkStack(size_t initial_capacity) { grow_to(initial_capacity); }
    WorkStack(const WorkStack&) = delete;
    WorkStack& operator=(const WorkStack&) = delete;
    ~WorkStack() { std::free(items_); }

    bool empty() const { return size_ == 0; }

    void push(vorpa_obj o) {
        if (VORPA_UNLIKELY(size_ == capacity_)) grow_to(capacity_ == 0 ? 16 : capacity_ * 2);
        items_[size_++] = o;
    }

    vorpa_obj pop() { return items_[--size_]; }

private:
    void grow_to(size_t capacity) {
        if (capacity > SIZE_MAX / sizeof(vorpa_obj)) fatal_allocation_failure();
        void* items = std::realloc(items_, capacity * sizeof(vorpa_obj));
        if (items == nullptr) fatal_allocation_failure();
        items_ = static_cast<vorpa_obj*>(items);
        capacity_ = capacity;
    }

    vorpa_obj* items_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace vorpa::runtime
