#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/arena.h"

namespace vorpa::platform {
namespace {

struct Allocation {
    std::uintptr_t start;
    std::size_t size;
};

// Fills every allocation with its own byte and checks, at the end, that none was overwritten:
// allocations that overlapped would share bytes.
TEST(Arena, AllocationsAreAlignedDisjointAndKeepTheirBytes) {
    Arena arena;
    std::vector<Allocation> made;
    const std::size_t sizes[] = {1, 3, 8, 24, 80, 1000, 4096, 70'000, 3 << 20};
    const std::size_t alignments[] = {1, 4, 8, 16};
    for (int round = 0; round < 200; ++round) {
        for (const std::size_t size : sizes) {
            if (size > 4096 && round != 0) {  // chunks of their own: a few suffice
                continue;
            }
            for (const std::size_t alignment : alignments) {
                void* const pointer = arena.allocate(size, alignment);
                const auto start = reinterpret_cast<std::uintptr_t>(pointer);
                ASSERT_EQ(start % alignment, 0u) << size;
                std::memset(pointer, static_cast<int>(made.size() % 251), size);
                made.push_back({start, size});
            }
        }
    }
    for (std::size_t i = 0; i < made.size(); ++i) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(made[i].start);
        ASSERT_TRUE(std::all_of(bytes, bytes + made[i].size,
                                [&](unsigned char byte) { return byte == i % 251; }))
            << "allocation " << i << " of " << made[i].size << " bytes";
    }
}

TEST(Arena, TypedAllocationsHoldTheirCount) {
    Arena arena;
    std::uint64_t* const words = arena.allocate<std::uint64_t>(1000);
    for (std::uint64_t i = 0; i < 1000; ++i) {
        words[i] = i * i;
    }
    const char* const byte = arena.allocate<char>(1);
    EXPECT_TRUE(byte < reinterpret_cast<char*>(words) ||
                byte >= reinterpret_cast<char*>(words + 1000));
    EXPECT_EQ(words[999], 999u * 999u);
}

TEST(Arena, ARequestNoChunkCanHoldIsRefused) {
    Arena arena;
    EXPECT_THROW(arena.allocate(SIZE_MAX - 8, 8), std::bad_alloc);
    EXPECT_NE(arena.allocate(16, 8), nullptr);  // the arena is still usable
}

// What an arena adopts stays readable until that arena goes, both arenas keep allocating, and
// every chunk is freed once (the sanitizer build finds a leak or a second free).
TEST(Arena, AnAdoptedArenaLivesAsLongAsItsAdopter) {
    for (const bool adopter_empty : {false, true}) {
        Arena adopter;
        std::vector<std::pair<char*, std::size_t>> filled;
        const auto fill = [&](Arena& arena, std::size_t size) {
            char* const bytes = arena.allocate<char>(size);
            std::memset(bytes, static_cast<int>(size % 251), size);
            filled.push_back({bytes, size});
        };
        if (!adopter_empty) {
            fill(adopter, 100);
            fill(adopter, 1 << 20);  // a chunk of its own, behind the current one
        }
        {
            Arena other;
            for (const std::size_t size : {10, 5000, 70'000, 3 << 20}) {
                fill(other, size);
            }
            adopter.adopt(other);
            fill(other, 200);  // the emptied arena is usable, and frees what it makes
            filled.pop_back();
        }
        fill(adopter, 300);
        for (const auto& [bytes, size] : filled) {
            const char expected = static_cast<char>(size % 251);
            EXPECT_TRUE(
                std::all_of(bytes, bytes + size, [&](char byte) { return byte == expected; }))
                << size << " bytes, the adopter " << (adopter_empty ? "empty" : "in use");
        }
    }
}

}  // namespace
}  // namespace vorpa::platform
