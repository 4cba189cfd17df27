#include "runtime/wire/buffer_blocks.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "runtime/core/small_allocator.h"
#include "runtime/wire/host_entry.h"

namespace {

using vorpa::wire::buffer_blocks::kTinyBufferBytes;

vorpa_buffer filled(size_t len) {
    vorpa_buffer out{nullptr, 0, 0};
    uint8_t* data = vorpa_buffer_alloc(&out, len);
    for (size_t i = 0; i < len; ++i)
        data[i] = static_cast<uint8_t>(i + 1);
    return out;
}

template <class Body>
void on_fresh_thread(Body body) {
    std::thread thread(body);
    thread.join();
}

// A tiny buffer takes the block that the thread's last freed tiny buffer held; larger ones,
// and a tiny one freed while a block is kept, go back to the allocator.
TEST(BufferBlocks, ATinyBufferTakesTheLastFreedTinyBlock) {
    on_fresh_thread([] {
        vorpa_buffer first = filled(4);
        vorpa_buffer second = filled(kTinyBufferBytes);
        EXPECT_NE(first.data, second.data);
        uint8_t* const kept = first.data;
        vorpa_buffer_free(&first);
        vorpa_buffer_free(&second);  // a block is kept already
        vorpa_buffer large = filled(kTinyBufferBytes + 1);
        vorpa_buffer tiny = filled(1);
#if VORPA_RUNTIME_SMALL_ALLOCATOR
        EXPECT_EQ(tiny.data, kept);
#endif
        (void)kept;
        EXPECT_NE(large.data, tiny.data);
        EXPECT_EQ(tiny.len, 1u);
        EXPECT_EQ(tiny.capacity, 1u);
        EXPECT_EQ(tiny.data[0], 1);
        vorpa_buffer_free(&tiny);
        vorpa_buffer_free(&large);
        vorpa_buffer empty = filled(0);
        vorpa_buffer_free(&empty);
        EXPECT_EQ(empty.data, nullptr);
    });
}

// A thread that ends with a kept block gives it back: its pages leave with it, also when the
// block came from another thread's page.
TEST(BufferBlocks, AnEndingThreadGivesItsKeptBlockBack) {
    const size_t pages_before = vorpa::runtime::small_allocator::live_page_count();
    on_fresh_thread([] {
        vorpa_buffer own = filled(4);
        vorpa_buffer_free(&own);
    });
    EXPECT_EQ(vorpa::runtime::small_allocator::live_page_count(), pages_before);

    std::vector<vorpa_buffer> made(64);
    on_fresh_thread([&] {
        for (vorpa_buffer& buffer : made)
            buffer = filled(3);
    });
    on_fresh_thread([&] {
        for (vorpa_buffer& buffer : made) {
            EXPECT_EQ(buffer.data[2], 3);
            vorpa_buffer_free(&buffer);
        }
    });
    // The first thread's page was handed over when it ended; the next thread to take a page
    // frees it, the last block being back.
    on_fresh_thread([] {
        vorpa_buffer other = filled(2 * kTinyBufferBytes);
        vorpa_buffer_free(&other);
    });
    EXPECT_EQ(vorpa::runtime::small_allocator::live_page_count(), pages_before);
}

}  // namespace
