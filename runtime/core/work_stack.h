#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "runtime/core/panic.h"
#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {

// The explicit stack of the graph walks (freeing, marking), so that lists and trees of any
// depth are handled without recursion. Its first entries live inside it; only a walk that
// holds more at once allocates, so releasing or marking a small graph never does.
class WorkStack {
  public:
    WorkStack() = default;
    WorkStack(const WorkStack&) = delete;
    WorkStack& operator=(const WorkStack&) = delete;
    ~WorkStack() {
        if (items_ != inline_items_) std::free(items_);
    }

    bool empty() const { return size_ == 0; }

    void push(vorpa_obj o) {
        if (VORPA_UNLIKELY(size_ == capacity_)) grow();
        items_[size_++] = o;
    }

    vorpa_obj pop() { return items_[--size_]; }

  private:
    static constexpr size_t kInlineItems = 16;

    void grow() {
        if (capacity_ > SIZE_MAX / 2 / sizeof(vorpa_obj)) fatal_allocation_failure();
        const size_t capacity = capacity_ * 2;
        void* items = items_ == inline_items_ ? std::malloc(capacity * sizeof(vorpa_obj))
                                              : std::realloc(items_, capacity * sizeof(vorpa_obj));
        if (items == nullptr) fatal_allocation_failure();
        if (items_ == inline_items_) std::memcpy(items, inline_items_, sizeof(inline_items_));
        items_ = static_cast<vorpa_obj*>(items);
        capacity_ = capacity;
    }

    vorpa_obj inline_items_[kInlineItems];
    vorpa_obj* items_ = inline_items_;
    size_t size_ = 0;
    size_t capacity_ = kInlineItems;
};

}  // namespace vorpa::runtime
