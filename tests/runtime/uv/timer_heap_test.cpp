// The timer heap against a sort of the same entries: earliest deadline first, and entries of
// equal deadlines in the order they were scheduled, whatever the pushes and pops in between.

#include "runtime/uv/timer_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace vorpa::runtime::uv::test {
namespace {

bool earlier(const TimerEntry& a, const TimerEntry& b) {
    return due_after(b, a);
}

TEST(TimerHeap, GivesEntriesEarliestFirstAndEqualDeadlinesInScheduledOrder) {
    // Few distinct deadlines, so that many entries tie and `seq` decides; sizes around the
    // node width and well past it.
    for (const size_t count : {1u, 2u, 4u, 5u, 17u, 1000u}) {
        std::mt19937_64 random(count);
        TimerHeap heap;
        std::vector<TimerEntry> pending;
        uint64_t seq = 0;
        std::vector<TimerEntry> taken, expected;
        for (size_t i = 0; i < count; ++i) {
            const TimerEntry entry{random() % 7, seq++, i, 0};
            heap.push(entry);
            pending.push_back(entry);
            // Now and then take the earliest, so pops meet pushes at every depth.
            if (random() % 3 == 0) {
                auto first = std::min_element(pending.begin(), pending.end(), earlier);
                expected.push_back(*first);
                pending.erase(first);
                taken.push_back(heap.front());
                heap.pop();
            }
        }
        std::sort(pending.begin(), pending.end(), earlier);
        expected.insert(expected.end(), pending.begin(), pending.end());
        while (!heap.empty()) {
            taken.push_back(heap.front());
            heap.pop();
        }
        ASSERT_EQ(taken.size(), expected.size()) << count;
        for (size_t i = 0; i < taken.size(); ++i) {
            EXPECT_EQ(taken[i].seq, expected[i].seq) << "entry " << i << " of " << count;
        }
    }
}

}  // namespace
}  // namespace vorpa::runtime::uv::test
