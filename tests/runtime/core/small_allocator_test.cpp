// The size classes and page bookkeeping of the small-block allocator, called directly (the
// allocator is built in every configuration; only the object paths switch to malloc).

#include "runtime/core/small_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace vorpa::runtime::small_allocator {
namespace {

size_t own_page_count() {
    size_t count = 0;
    for (Page* page = tls_heap->pages; page != nullptr; page = page->all_next)
        ++count;
    return count;
}

size_t blocks_per_page(size_t bytes) {
    return (kPageBytes - kPageHeaderBytes) / kClassBytes[size_class(bytes)];
}

// Runs `body` on a thread of its own, so that it starts with a heap of no pages.
template <class Body>
void on_fresh_thread(Body body) {
    std::thread thread(body);
    thread.join();
}

TEST(SmallAllocator, EverySizeGetsTheSmallestClassThatHoldsIt) {
    for (size_t cls = 1; cls < kClassCount; ++cls)
        ASSERT_LT(kClassBytes[cls - 1], kClassBytes[cls]);
    EXPECT_EQ(kClassBytes[kClassCount - 1], kMaxSmallBlockBytes);
    for (size_t bytes = 1; bytes <= kMaxSmallBlockBytes; ++bytes) {
        const size_t cls = size_class(bytes);
        ASSERT_GE(kClassBytes[cls], bytes) << bytes;
        if (cls > 0) {
            ASSERT_LT(kClassBytes[cls - 1], bytes) << bytes;
        }
        // 8-byte steps for the sizes most objects have.
        if (bytes <= 256) {
            ASSERT_EQ(kClassBytes[cls], (bytes + 7) / 8 * 8) << bytes;
        }
    }
    EXPECT_EQ(size_class(0), 0u);
}

// Blocks of many sizes, allocated and freed in a random interleaving, each filled with its
// own byte: a block that overlapped another, or came back twice, would show another's byte.
TEST(SmallAllocator, InterleavedBlocksOfManySizesKeepTheirContents) {
    on_fresh_thread([] {
        struct Live {
            unsigned char* bytes;
            size_t size;
            unsigned char fill;
        };
        std::mt19937 random(19);
        std::vector<Live> live;
        auto check_and_free = [&](size_t index) {
            const Live block = live[index];
            ASSERT_EQ(page_of(block.bytes)->owner.load(), tls_heap);
            ASSERT_GE(kClassBytes[page_of(block.bytes)->size_class], block.size);
            for (size_t i = 0; i < block.size; ++i)
                ASSERT_EQ(block.bytes[i], block.fill) << block.size;
            free(block.bytes);
            live[index] = live.back();
            live.pop_back();
        };
        for (int step = 0; step < 200000; ++step) {
            if (live.empty() || random() % 5 < 3) {
                // Mostly small sizes, as objects are, with the whole range represented.
                const size_t size =
                    random() % 4 == 0 ? 1 + random() % kMaxSmallBlockBytes : 8 + random() % 120;
                auto* bytes = static_cast<unsigned char*>(alloc(size));
                ASSERT_NE(bytes, nullptr);
                const auto fill = static_cast<unsigned char>(step);
                std::memset(bytes, fill, size);
                live.push_back({bytes, size, fill});
            } else {
                check_and_free(random() % live.size());
            }
        }
        while (!live.empty())
            check_and_free(live.size() - 1);
    });
}

// A page whose blocks are all freed leaves the heap, except the page its class allocates
// from; the one page kept for reuse is not counted as the heap's.
TEST(SmallAllocator, EmptiedPagesAreReturned) {
    on_fresh_thread([] {
        const size_t bytes = 48;
        const size_t per_page = blocks_per_page(bytes);
        std::vector<void*> blocks(3 * per_page);
        for (void*& block : blocks)
            block = alloc(bytes);
        ASSERT_EQ(own_page_count(), 3u);
        // The first page empties and leaves, though the others keep their blocks.
        for (size_t i = 0; i < per_page; ++i)
            free(blocks[i]);
        EXPECT_EQ(own_page_count(), 2u);
        for (size_t i = per_page; i < blocks.size(); ++i)
            free(blocks[i]);
        EXPECT_EQ(own_page_count(), 1u);
        // The kept page serves the next class that needs one.
        const size_t pages_before = live_page_count();
        void* other = alloc(1000);
        EXPECT_EQ(live_page_count(), pages_before);
        EXPECT_EQ(own_page_count(), 2u);
        free(other);
    });
}

// A page that ran out of blocks counts them again as they come back, from another thread and
// from its owner: once the last is back the page leaves, and the next page its class needs
// takes its memory instead of new memory.
TEST(SmallAllocator, AFullPageLeavesWhenItsBlocksComeBack) {
    on_fresh_thread([] {
        const size_t bytes = 64;
        const size_t per_page = blocks_per_page(bytes);
        std::vector<void*> full(per_page);
        for (void*& block : full)
            block = alloc(bytes);
        std::vector<void*> current{alloc(bytes)};  // the first block of a second page
        ASSERT_EQ(own_page_count(), 2u);
        const size_t pages = live_page_count();
        std::thread freer([&] {
            for (size_t i = 0; i < per_page / 2; ++i)
                free(full[i]);
        });
        freer.join();
        for (size_t i = per_page / 2; i < per_page; ++i)
            free(full[i]);
        // Running out of the second page takes the other thread's frees back.
        while (current.size() < per_page + 1)
            current.push_back(alloc(bytes));
        EXPECT_EQ(live_page_count(), pages);
        EXPECT_EQ(page_of(current.back()), page_of(full[0]));
        for (void* block : current)
            free(block);
        EXPECT_EQ(own_page_count(), 1u);
    });
}

// Freed blocks are handed out again, whether freed by the owner or by another thread, so
// allocating and freeing in rounds needs no more pages than one round's blocks.
TEST(SmallAllocator, BlocksFreedByOtherThreadsAreReused) {
    on_fresh_thread([] {
        const size_t bytes = 32;
        const size_t count = 4 * blocks_per_page(bytes) + 7;
        size_t most_pages = 0;
        for (int round = 0; round < 20; ++round) {
            std::vector<void*> blocks(count);
            for (void*& block : blocks)
                block = alloc(bytes);
            most_pages = std::max(most_pages, own_page_count());
            if (round % 2 == 0) {
                std::thread freer([&] {
                    for (void* block : blocks)
                        free(block);
                });
                freer.join();
            } else {
                for (void* block : blocks)
                    free(block);
            }
        }
        EXPECT_LE(most_pages, 6u);
    });
}

// When a thread ends, its empty pages go back to the C library at once; a page that still
// holds a block another thread frees later goes back with that block.
TEST(SmallAllocator, PagesOfAnEndedThreadAreReturned) {
    const size_t pages_before = live_page_count();
    std::vector<void*> kept;
    on_fresh_thread([&] {
        for (size_t cls = 0; cls < kClassCount; ++cls) {
            void* first = alloc(kClassBytes[cls]);
            free(alloc(kClassBytes[cls]));
            if (cls % 2 == 0) {
                kept.push_back(first);
            } else {
                free(first);
            }
        }
    });
    EXPECT_EQ(live_page_count(), pages_before + kClassCount / 2);
    for (void* block : kept)
        free(block);
    // The handed-over pages are searched when a thread ends, or when one needs a page.
    on_fresh_thread([] { free(alloc(16)); });
    EXPECT_EQ(live_page_count(), pages_before);
}

}  // namespace
}  // namespace vorpa::runtime::small_allocator
