/*
 * Checks FileLock from outside, using the flock command as a second process and a second thread as
 * a second holder in the same process. A lock exists in two steps: open creates or empties the
 * file and returns a handle, and lock then takes the exclusive lock, which lasts until the handle
 * is destroyed. The last test checks that failures to open come back as error codes rather than as
 * a handle.
 */
#include "platform/file_lock.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::platform {
namespace {

// Whether another process could take the lock right now (flock(1) gives up at once).
bool free_for_other_process(const std::filesystem::path& path) {
    Command probe("flock");
    // With --nonblock flock gives up at once on a held lock, and --conflict-exit-code 3 makes that
    // a failing exit, so only a successful run of true means the lock was free.
    probe.args({"--nonblock", "--conflict-exit-code", "3", path.string(), "true"});
    const auto ran = run(probe);
    EXPECT_TRUE(ran.has_value());
    return ran && ran->status.success();
}

TEST(FileLock, ExcludesOtherProcessesUntilDropped) {
    const test::TempDirectory temp;
    const std::filesystem::path path = temp.write("build.lock", "old contents");
    {
        auto lock = FileLock::open(path);
        ASSERT_TRUE(lock.has_value()) << lock.error().message();
        // Opening empties the file; it is never written.
        EXPECT_EQ(std::filesystem::file_size(path), 0u);
        // Opening alone takes nothing; only the call to lock below excludes the other process.
        EXPECT_TRUE(free_for_other_process(path));
        ASSERT_TRUE(lock->lock().has_value());
        EXPECT_FALSE(free_for_other_process(path));
    }
    // Leaving the block destroys the handle, which releases the lock but leaves the file in place.
    EXPECT_TRUE(free_for_other_process(path));
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(FileLock, SecondHandleInTheSameProcessWaits) {
    const test::TempDirectory temp;
    const std::filesystem::path path = temp.path() / "shared.lock";
    auto first = FileLock::open(path);
    ASSERT_TRUE(first.has_value() && first->lock().has_value());

    std::atomic<bool> acquired = false;
    std::thread second([&] {
        auto lock = FileLock::open(path);
        ASSERT_TRUE(lock.has_value() && lock->lock().has_value());
        acquired = true;
    });
    // The 200 ms pause gives the second thread time to reach lock; if locks were per process
    // rather than per handle it would already have set acquired.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(acquired);
    { FileLock released = *std::move(first); }
    second.join();
    EXPECT_TRUE(acquired);
}

TEST(FileLock, ReportsWhyTheFileCannotBeOpened) {
    const test::TempDirectory temp;
    const auto missing_parent = FileLock::open(temp.path() / "absent" / "x.lock");
    ASSERT_FALSE(missing_parent.has_value());
    EXPECT_EQ(missing_parent.error(), std::errc::no_such_file_or_directory);
    const auto directory = FileLock::open(temp.path());
    ASSERT_FALSE(directory.has_value());
    EXPECT_EQ(directory.error(), std::errc::is_a_directory);
}

}  // namespace
}  // namespace vorpa::platform
