// The large blocks a thread keeps for its next allocations, called directly (built in every
// configuration; only the object paths switch to plain malloc).

#include "runtime/core/large_blocks.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

namespace vorpa::runtime::large_blocks {
namespace {

constexpr size_t kMiB = 1024 * 1024;

// Runs `body` on a thread of its own, so that it starts keeping nothing.
template <class Body>
void on_fresh_thread(Body body) {
    std::thread thread(body);
    thread.join();
}

TEST(LargeBlocks, AFreedBlockServesTheNextRequestItFitsClosely) {
    on_fresh_thread([] {
        void* block = alloc(kMiB);
        free(block, kMiB);
        // Half of it would lie unused: the C library serves that one.
        void* half = alloc(kMiB / 2);
        EXPECT_NE(half, block);
        EXPECT_EQ(alloc(kMiB - 100 * 1024), block);
        free(half, kMiB / 2);
        free(block, kMiB - 100 * 1024);
    });
}

TEST(LargeBlocks, TheSmallestFittingOfTheTwoLastFreedIsTaken) {
    on_fresh_thread([] {
        void* first = alloc(kMiB);
        void* second = alloc(2 * kMiB);
        void* third = alloc(kMiB + kMiB / 2);
        free(first, kMiB);
        free(second, 2 * kMiB);
        free(third, kMiB + kMiB / 2);  // gives `first` back to the C library
        EXPECT_EQ(alloc(kMiB + kMiB / 4), third);
        EXPECT_EQ(alloc(2 * kMiB), second);
        free(third, kMiB + kMiB / 4);
        free(second, 2 * kMiB);
    });
}

// Sizes outside the kept range go straight back; what a thread keeps goes back when it ends
// (the sanitizer and valgrind runs see any block left behind).
TEST(LargeBlocks, OnlyBlocksOfTheKeptSizesStayAndEveryOneGoesBackAtTheEnd) {
    on_fresh_thread([] {
        for (size_t bytes : {size_t{64 * 1024}, size_t{32 * kMiB}, size_t{256 * 1024}}) {
            void* block = alloc(bytes);
            ASSERT_NE(block, nullptr);
            free(block, bytes);
        }
        void* kept = alloc(256 * 1024);
        free(kept, 256 * 1024);
    });
}

// A block kept first while the thread ends (from a key's destructor, after the thread's C++
// thread_locals are gone) goes back too, and so does one freed after that.
TEST(LargeBlocks, BlocksFreedWhileTheThreadEndsGoBack) {
    static pthread_key_t key;
    static int again;  // the destructor's value when it runs the second time
    ASSERT_EQ(pthread_key_create(&key,
                                 [](void* value) {
                                     void* block = alloc(256 * 1024);
                                     free(block, 256 * 1024);
                                     if (value != &again) pthread_setspecific(key, &again);
                                 }),
              0);
    on_fresh_thread([] { pthread_setspecific(key, &key); });
    pthread_key_delete(key);
}

}  // namespace
}  // namespace vorpa::runtime::large_blocks
