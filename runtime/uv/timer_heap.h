#pragma once

// The reactor's pending timer firings, earliest first. Each node has four children: a heap of
// 10^5 entries has half the levels of a binary one, so taking the earliest entry or adding one
// moves fewer entries and reaches fewer cache lines.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorpa::runtime::uv {

// One scheduled firing of a timer. Every entry takes a new `seq`, so entries with equal
// deadlines leave the heap in the order they were scheduled.
struct TimerEntry {
    uint64_t deadline_ns;
    uint64_t seq;
    uint64_t id;
    uint64_t generation;
};

// Whether `a` is due after `b`. No two entries share a `seq`, so the deadline and it decide.
inline bool due_after(const TimerEntry& a, const TimerEntry& b) {
    return a.deadline_ns != b.deadline_ns ? a.deadline_ns > b.deadline_ns : a.seq > b.seq;
}

class TimerHeap {
  public:
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    // The earliest entry; the heap must not be empty.
    const TimerEntry& front() const { return entries_.front(); }

    void push(const TimerEntry& entry) {
        size_t i = entries_.size();
        entries_.push_back(entry);
        while (i > 0) {
            const size_t parent = (i - 1) / kArity;
            if (!due_after(entries_[parent], entry)) break;
            entries_[i] = entries_[parent];
            i = parent;
        }
        entries_[i] = entry;
    }

    // Removes the earliest entry. The hole at the top moves down to a leaf, always to the
    // earliest child, and the last entry rises from there to its place: it belongs near the
    // bottom, so this compares less than sinking it from the top.
    void pop() {
        const TimerEntry last = entries_.back();
        entries_.pop_back();
        const size_t size = entries_.size();
        if (size == 0) return;
        size_t hole = 0;
        // Nodes with all four children first, two pairs and their winners compared.
        while (hole * kArity + kArity < size) {
            const size_t first = hole * kArity + 1;
            const size_t a = due_after(entries_[first], entries_[first + 1]) ? first + 1 : first;
            const size_t b =
                due_after(entries_[first + 2], entries_[first + 3]) ? first + 3 : first + 2;
            const size_t earliest = due_after(entries_[a], entries_[b]) ? b : a;
            entries_[hole] = entries_[earliest];
            hole = earliest;
        }
        if (const size_t first = hole * kArity + 1; first < size) {
            size_t earliest = first;
            for (size_t child = first + 1; child < size; ++child) {
                if (due_after(entries_[earliest], entries_[child])) earliest = child;
            }
            entries_[hole] = entries_[earliest];
            hole = earliest;
        }
        while (hole > 0) {
            const size_t parent = (hole - 1) / kArity;
            if (!due_after(entries_[parent], last)) break;
            entries_[hole] = entries_[parent];
            hole = parent;
        }
        entries_[hole] = last;
    }

  private:
    static constexpr size_t kArity = 4;
    std::vector<TimerEntry> entries_;
};

}  // namespace vorpa::runtime::uv
