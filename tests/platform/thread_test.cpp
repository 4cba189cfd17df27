/*
 * Tests run_on_thread and JoinableThread. run_on_thread runs a callable on a new named thread with
 * a requested stack size and waits for it. It returns the callable's result, or the error from a
 * thread that could not start. A panic in the callable is reported once on stderr under the
 * thread's name and rethrown on the caller. JoinableThread::start returns a thread that runs
 * beside its starter until it is joined, or until it is destroyed.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <string>
#include <vector>

#include "platform/panic.h"
#include "tests/helpers/thread_info.h"

namespace vorpa::platform {
namespace {

using test::current_stack_size;
using test::current_thread_name;

TEST(RunOnThread, RunsOnANamedBigStackThreadAndReturnsTheValue) {
    const auto result = run_on_thread("vorpa", kPipelineStackSize, [] {
        return std::make_pair(current_thread_name(), current_stack_size());
    });
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->first, "vorpa");
    // Greater-or-equal allows for the system rounding the stack up.
    EXPECT_GE(result->second, kPipelineStackSize);
    // Only the new thread takes the name; the caller keeps its own.
    EXPECT_NE(current_thread_name(), "vorpa");
}

TEST(RunOnThread, KeepsTheFirstFifteenBytesOfALongName) {
    const auto name = run_on_thread("a-very-long-thread-name", 1 << 20, current_thread_name);
    ASSERT_TRUE(name);
    // Thread names hold at most 15 bytes, so a longer name is cut rather than refused.
    EXPECT_EQ(*name, "a-very-long-thr");
}

TEST(RunOnThread, CarriesMoveOnlyResultsAndVoid) {
    const auto pointer = run_on_thread("vorpa", 1 << 20, [] { return std::make_unique<int>(7); });
    ASSERT_TRUE(pointer);
    EXPECT_EQ(**pointer, 7);
    int touched = 0;
    // With a void callable, the result only tells whether the thread ran, and is true when it did.
    EXPECT_TRUE(run_on_thread("vorpa", 1 << 20, [&] { touched = 1; }));
    EXPECT_EQ(touched, 1);
}

TEST(RunOnThread, RethrowsAPanicOnTheCaller) {
    testing::internal::CaptureStderr();
    try {
        (void)run_on_thread("vorpa", 1 << 20, []() -> int { panic("broken invariant"); });
        ADD_FAILURE() << "the panic was not carried back";
    } catch (const Panic& panic) {
        EXPECT_EQ(panic.message, "broken invariant");
    }
    // Reported once, by the thread that panicked, under its name.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "thread 'vorpa' panicked: broken invariant\n");
}

TEST(RunOnThread, ReportsAThreadThatCannotStart) {
    // No stack of the largest size_t bytes can be given. run_on_thread returns the start failure
    // as an error value, where run_on_pipeline_thread panics.
    const auto result = run_on_thread("vorpa", ~std::size_t{0}, [] { return 1; });
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error());
}

// Each thread waits for the other to start: they run at once, beside their starter.
TEST(JoinableThread, RunsBesideItsStarterUntilJoined) {
    // Each body waits at the latch until both have arrived. If start ran a body to its end before
    // returning, the test would hang.
    std::latch both_running(2);
    std::string names[2];
    std::size_t stacks[2] = {};
    {
        std::vector<JoinableThread> threads;
        for (int i = 0; i < 2; ++i) {
            auto thread =
                JoinableThread::start("reader-" + std::to_string(i), kPipelineStackSize, [&, i] {
                    both_running.arrive_and_wait();
                    names[i] = current_thread_name();
                    stacks[i] = current_stack_size();
                });
            ASSERT_TRUE(thread) << thread.error().message();
            threads.push_back(std::move(*thread));
        }
        threads[0].join();
        // join may be called again after the thread has ended.
        threads[0].join();  // a second join waits for nothing
    }  // the second is joined as it goes
    EXPECT_EQ(names[0], "reader-0");
    EXPECT_EQ(names[1], "reader-1");
    EXPECT_GE(stacks[1], kPipelineStackSize);
    // A start failure comes back as an error that tests false, not as a thread.
    EXPECT_FALSE(JoinableThread::start("vorpa", ~std::size_t{0}, [] {}));
}

}  // namespace
}  // namespace vorpa::platform
