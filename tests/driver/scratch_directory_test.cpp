/*
 * Exercises ScratchDirectory::create, which makes a fresh directory named worker-{pid}-{n} under a
 * root it creates as needed. The tests check that n grows with each call and passes over names
 * already on disk, that the directory and all its contents go when the owning object is destroyed,
 * even after a move, without following links out of it, and that an unusable root gives a VRP0105
 * diagnostic.
 */
#include "driver/scratch_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/helpers/temp_directory.h"

namespace vorpa::driver {
namespace {

namespace fs = std::filesystem;

// The counter value in a directory name "worker-{pid}-{n}" of this process.
std::uint64_t run_number(const fs::path& directory) {
    const std::string prefix = "worker-" + std::to_string(::getpid()) + "-";
    const std::string name = directory.filename().string();
    EXPECT_TRUE(name.starts_with(prefix)) << name;
    // std::stoull throws when the suffix has no leading digits, so a malformed name fails the test
    // rather than yielding a count.
    return std::stoull(name.substr(prefix.size()));
}

TEST(ScratchDirectory, NamesCountUpAndSkipWhatExists) {
    const vorpa::test::TempDirectory temp;
    const fs::path root = temp.path() / "work" / "program";
    std::uint64_t first = 0;
    {
        auto scratch = ScratchDirectory::create(root);
        ASSERT_TRUE(scratch) << scratch.error().text();
        EXPECT_EQ(scratch->path().parent_path(), root);
        EXPECT_TRUE(fs::is_directory(scratch->path()));
        first = run_number(scratch->path());
    }
    // Left behind by an earlier process with the same id: the next number is taken.
    const std::string pid = std::to_string(::getpid());
    // With first = 5, this takes worker-{pid}-6, so the next create must land on 7 and the one
    // after on 8.
    fs::create_directory(root / ("worker-" + pid + "-" + std::to_string(first + 1)));
    auto scratch = ScratchDirectory::create(root);
    ASSERT_TRUE(scratch);
    EXPECT_EQ(run_number(scratch->path()), first + 2);
    auto next = ScratchDirectory::create(root);
    ASSERT_TRUE(next);
    EXPECT_EQ(run_number(next->path()), first + 3);
}

TEST(ScratchDirectory, RemovedWithItsContentsButNotThroughLinks) {
    const vorpa::test::TempDirectory temp;
    const fs::path outside = temp.write("outside/keep", "kept");
    fs::path path;
    {
        auto scratch = ScratchDirectory::create(temp.path() / "work");
        ASSERT_TRUE(scratch);
        path = scratch->path();
        std::ofstream(path / "request.vrpf") << "frame";
        fs::create_directories(path / "nested" / "deeper");
        fs::create_directory_symlink(outside.parent_path(), path / "link");
        // Moving into a second object must leave the directory in place; it goes only once the
        // block's objects are destroyed.
        ScratchDirectory moved = std::move(*scratch);
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(path));
    // outside is reachable through the link inside the scratch directory, so its survival shows
    // that removal deletes the link itself, not its target.
    EXPECT_TRUE(fs::exists(outside));
}

TEST(ScratchDirectory, RootThatCannotBeCreated) {
    const vorpa::test::TempDirectory temp;
    const fs::path file = temp.write("file", "");
    // The root's parent is a regular file, so the root cannot be made and the OS error is reported
    // with the path that was tried.
    const auto scratch = ScratchDirectory::create(file / "work");
    ASSERT_FALSE(scratch);
    EXPECT_EQ(scratch.error().text(), "error[VRP0105]: cannot create " + (file / "work").string() +
                                          ": Not a directory (os error 20)");
}

}  // namespace
}  // namespace vorpa::driver
