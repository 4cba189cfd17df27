#pragma once

// The reactor's pending timer firings, earliest first: a radix heap. Deadlines only grow
// past the last one taken (an entry is taken once due, and a new deadline is the time of
// scheduling, which is later, plus a delay), so an entry sits in the bucket of the highest
// bit in which its deadline differs from that last one. Adding an entry appends it to its
// bucket; taking the earliest one, when the bucket of the last deadline is empty, spreads the
// first bucket that is not over lower ones. Each entry moves at most once per bit and through
// memory in order, where a heap of 10^5 entries reaches a cold cache line at most levels of
// every take.

#include <array>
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

class TimerHeap {
  public:
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }

    // The earliest deadline; the heap must not be empty.
    uint64_t earliest_deadline() const {
        if (taken_ < buckets_[0].size()) return last_;
        return lowest_[first_filled_bucket()];
    }

    // Entries scheduled in order keep it among equal deadlines: those share a bucket, which
    // appends them, and spreading a bucket keeps its order. A deadline before the last one
    // taken is due already, and counts as that one.
    void push(TimerEntry entry) {
        if (entry.deadline_ns < last_) entry.deadline_ns = last_;
        append(entry);
        ++size_;
    }

    // Removes and answers the earliest entry; the heap must not be empty, and the entry's
    // deadline must have come (a later push never goes before it).
    TimerEntry take() {
        if (taken_ == buckets_[0].size()) spread();
        --size_;
        return buckets_[0][taken_++];
    }

  private:
    static constexpr size_t kBuckets = 65;

    size_t bucket_of(uint64_t deadline) const {
        const uint64_t differing = deadline ^ last_;
        return differing == 0 ? 0 : static_cast<size_t>(64 - __builtin_clzll(differing));
    }

    void append(const TimerEntry& entry) {
        const size_t bucket = bucket_of(entry.deadline_ns);
        if (bucket != 0) {
            filled_ |= uint64_t{1} << (bucket - 1);
            if (entry.deadline_ns < lowest_[bucket]) lowest_[bucket] = entry.deadline_ns;
        }
        buckets_[bucket].push_back(entry);
    }

    size_t first_filled_bucket() const { return static_cast<size_t>(__builtin_ctzll(filled_)) + 1; }

    // Bucket 0 is used up: the lowest deadline of the first bucket that is not empty becomes
    // the last one, and that bucket's entries go to lower buckets, those of that deadline to 0.
    void spread() {
        buckets_[0].clear();
        taken_ = 0;
        const size_t source = first_filled_bucket();
        last_ = lowest_[source];
        lowest_[source] = UINT64_MAX;
        filled_ &= ~(uint64_t{1} << (source - 1));
        std::vector<TimerEntry> entries;
        entries.swap(buckets_[source]);
        for (const TimerEntry& entry : entries)
            append(entry);
        entries.clear();
        // Its storage is kept for the bucket's next entries.
        buckets_[source].swap(entries);
    }

    std::array<std::vector<TimerEntry>, kBuckets> buckets_;
    // The lowest deadline in each bucket but 0, whose entries all have `last_`.
    std::array<uint64_t, kBuckets> lowest_ = make_lowest();
    uint64_t filled_ = 0;  // bit b - 1: bucket b holds entries
    uint64_t last_ = 0;    // the deadline of the last entry taken, or 0
    size_t taken_ = 0;     // bucket 0's entries before this are taken
    size_t size_ = 0;

    static constexpr std::array<uint64_t, kBuckets> make_lowest() {
        std::array<uint64_t, kBuckets> lowest{};
        for (size_t i = 0; i < kBuckets; ++i)
            lowest[i] = UINT64_MAX;
        return lowest;
    }
};

}  // namespace vorpa::runtime::uv
