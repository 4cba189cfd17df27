// The timer heap against a sort of the same entries: earliest deadline first, and entries of
// equal deadlines in the order they were scheduled, whatever the pushes and takes in between.
// As in the reactor, a new deadline is never before the last one taken.

#include "runtime/uv/timer_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace vorpa::runtime::uv::test {
namespace {

// The order entries leave in: by deadline, then by the order they were scheduled.
bool earlier(const TimerEntry& a, const TimerEntry& b) {
    return a.deadline_ns != b.deadline_ns ? a.deadline_ns < b.deadline_ns : a.seq < b.seq;
}

// A deadline some way past `last`, at most UINT64_MAX.
using Step = uint64_t (*)(std::mt19937_64&, uint64_t last);

TEST(TimerHeap, GivesEntriesEarliestFirstAndEqualDeadlinesInScheduledOrder) {
    const struct {
        const char* name;
        Step step;
    } spreads[] = {
        // Few distinct deadlines, so that many entries tie and `seq` decides.
        {"close", [](std::mt19937_64& random, uint64_t last) { return last + random() % 7; }},
        // Deadlines that differ from the last one taken in any bit, up to the largest.
        {"wide",
         [](std::mt19937_64& random, uint64_t last) {
             const uint64_t delay = random() >> (random() % 64);
             return delay > UINT64_MAX - last ? UINT64_MAX : last + delay;
         }},
    };
    for (const auto& spread : spreads) {
        for (const size_t count : {1u, 2u, 4u, 5u, 17u, 1000u, 5000u}) {
            std::mt19937_64 random(count);
            TimerHeap heap;
            std::vector<TimerEntry> pending;
            uint64_t seq = 0;
            uint64_t last = 0;
            std::vector<TimerEntry> taken, expected;
            const auto take = [&] {
                auto first = std::min_element(pending.begin(), pending.end(), earlier);
                expected.push_back(*first);
                pending.erase(first);
                ASSERT_EQ(heap.earliest_deadline(), expected.back().deadline_ns);
                taken.push_back(heap.take());
                last = taken.back().deadline_ns;
            };
            for (size_t i = 0; i < count; ++i) {
                const TimerEntry entry{spread.step(random, last), seq++, i, 0};
                heap.push(entry);
                pending.push_back(entry);
                // Now and then take the earliest, so that takes meet pushes in every bucket.
                if (random() % 3 == 0) take();
            }
            while (!pending.empty())
                take();
            EXPECT_TRUE(heap.empty());
            ASSERT_EQ(taken.size(), expected.size()) << spread.name << " " << count;
            for (size_t i = 0; i < taken.size(); ++i) {
                ASSERT_EQ(taken[i].seq, expected[i].seq)
                    << spread.name << ": entry " << i << " of " << count;
            }
        }
    }
}

// A deadline before the last one taken has come already: it is taken as one of that
// deadline, after those of that deadline scheduled before it.
TEST(TimerHeap, ADeadlineBeforeTheLastTakenCountsAsIt) {
    TimerHeap heap;
    heap.push({10, 0, 0, 0});
    heap.push({10, 1, 1, 0});
    heap.push({12, 2, 2, 0});
    EXPECT_EQ(heap.take().seq, 0u);
    heap.push({3, 3, 3, 0});
    EXPECT_EQ(heap.earliest_deadline(), 10u);
    EXPECT_EQ(heap.take().seq, 1u);
    const TimerEntry late = heap.take();
    EXPECT_EQ(late.seq, 3u);
    EXPECT_EQ(late.deadline_ns, 10u);
    EXPECT_EQ(heap.take().seq, 2u);
    EXPECT_TRUE(heap.empty());
}

}  // namespace
}  // namespace vorpa::runtime::uv::test
