/*
 * Tests run_on_pipeline_thread, which runs a body on a thread named "vorpa" with a 512 MiB stack
 * (536870912 bytes) and hands back the body's value. The body sees the caller's variables by
 * reference and may start a pipeline thread of its own. The death tests run the tool's panic
 * handling in a child process. They check that a panic in the body, or a pipeline thread that
 * cannot be created, ends the process with status 101 and a single report line.
 */
#include "platform/pipeline_thread.h"

#include <pthread.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/panic.h"
#include "tests/helpers/address_sanitizer.h"
#include "tests/helpers/thread_info.h"

namespace vorpa::platform {
namespace {

using test::current_stack_size;
using test::current_thread_name;

// Uses about a kibibyte of stack per level.
std::size_t recurse(std::size_t depth) {
    // The volatile array makes each call really hold its own kibibyte, so the depth of the
    // recursion sets how much stack it uses.
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth == 0) return frame[0];
    return recurse(depth - 1) + frame[0];
}

TEST(PipelineThread, RunsOnVorpaWithItsOwnStack) {
    const auto [name, stack] = run_on_pipeline_thread(
        [] { return std::pair(current_thread_name(), current_stack_size()); });
    EXPECT_EQ(name, "vorpa");
    EXPECT_EQ(stack, 536870912u);
}

TEST(PipelineThread, BorrowsTheCallersDataAndNests) {
    std::string borrowed = "caller";
    const std::string seen = run_on_pipeline_thread([&] {
        borrowed += " changed";
        // A body may start a pipeline thread of its own.
        return run_on_pipeline_thread([&] { return current_thread_name() + ": " + borrowed; });
    });
    EXPECT_EQ(seen, "vorpa: caller changed");
    run_on_pipeline_thread([&] { borrowed.clear(); });
    EXPECT_EQ(borrowed, "");
}

TEST(PipelineThread, RecursesFarBeyondAnOrdinaryStack) {
    // 64 MiB of frames: eight times the main thread's usual stack.
    constexpr std::size_t kDepth = 64 * 1024;
    // 65536 levels at about 1 KiB each need some 64 MiB of stack; using the result keeps the calls
    // from being dropped.
    EXPECT_GT(run_on_pipeline_thread([] { return recurse(kDepth); }), 0u);
}

// What the tool's entry does with a panic.
void exit_as_the_tool_does(void (*body)()) {
    // Both ways out end in std::exit, so the death test's child always ends with a status that the
    // test can check.
    try {
        body();
    } catch (const Panic&) {
        std::exit(kPanicExitStatus);
    }
    std::exit(0);
}

TEST(PipelineThreadDeathTest, PanicEndsTheProcessWithOneReport) {
    // The threadsafe style runs the death test in a fresh run of the test binary instead of a fork
    // of a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        exit_as_the_tool_does([] { run_on_pipeline_thread([] { panic("broken invariant"); }); }),
        testing::ExitedWithCode(101), "^thread 'vorpa' panicked: broken invariant\n$");
}

#if !defined(VORPA_UNDER_ADDRESS_SANITIZER)
TEST(PipelineThreadDeathTest, ThreadThatCannotStartIsAPanic) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without room for the stack the thread cannot be created.
    EXPECT_EXIT(exit_as_the_tool_does([] {
                    // A 256 MiB address-space limit is smaller than the 512 MiB stack, so the
                    // thread cannot be created. The panic is raised on the calling thread, whose
                    // name is not fixed, which is why the pattern accepts any name.
                    const rlimit small{256u << 20, 256u << 20};
                    setrlimit(RLIMIT_AS, &small);
                    run_on_pipeline_thread([] {});
                }),
                testing::ExitedWithCode(101),
                "^thread '[^']*' panicked: cannot start the vorpa pipeline thread: .+ \\(os error "
                "[0-9]+\\)\n$");
}
#endif

}  // namespace
}  // namespace vorpa::platform
