/*
 * Exercises the file helpers on scratch trees under a temporary directory: whole-file writes,
 * capped reads, regular-file-only reads, and remove_tree on trees that contain links. The
 * remove_tree tests plant symlinks that lead out of the tree and then read a canary file outside
 * it, so a link that was followed instead of removed shows up as a lost canary.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/helpers/temp_directory.h"

namespace vorpa::platform {
namespace {

namespace fs = std::filesystem;

// Uses symlink_status so a dangling link or a link to a removed target still counts as standing;
// only a path that reports not_found counts as gone.
bool stands(const fs::path& path) {
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

TEST(WriteFile, CreatesAndReplacesTheWholeFile) {
    const test::TempDirectory temp;
    const fs::path file = temp.path() / "out.bin";
    // The explicit length of 15 keeps the embedded NUL and the x after it, so the round trip
    // proves the bytes are written and read as binary and not as a C string.
    ASSERT_TRUE(write_file(file, std::string("long contents\0x", 15)).has_value());
    EXPECT_EQ(read_file(file), std::string("long contents\0x", 15));
    // The shorter second write must leave nothing of the 15-byte contents, so the file is
    // truncated and not overwritten in place.
    ASSERT_TRUE(write_file(file, "short").has_value());
    EXPECT_EQ(read_file(file), "short");
    // The parent directory is not created, so a missing parent gives ENOENT.
    EXPECT_TRUE(write_file(temp.path() / "missing" / "out.bin", "x").error() ==
                std::errc::no_such_file_or_directory);
}

// A cap ends the read of an endless file; a regular-file read refuses, without waiting, what
// may never end or never answer.
TEST(ReadFile, CapsAndRegularFilesOnly) {
    const test::TempDirectory temp;
    const fs::path file = temp.path() / "file";
    ASSERT_TRUE(write_file(file, "four").has_value());
    fs::create_symlink(file, temp.path() / "link");
    ASSERT_EQ(::mkfifo((temp.path() / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(read_file(file, 4), "four");
    // The cap is the largest size allowed: four bytes pass with a cap of 4 and fail with a cap of
    // 3.
    EXPECT_TRUE(read_file(file, 3).error() == std::errc::file_too_large);
    // /dev/zero never reaches its end, so only the 1 MiB cap stops this read, with the same
    // too-large error.
    EXPECT_TRUE(read_file("/dev/zero", 1 << 20).error() == std::errc::file_too_large);

    // A link to a regular file is followed and read, while a FIFO, a device and a directory are
    // refused by type before any read could block; a missing path keeps the plain ENOENT.
    const std::pair<fs::path, std::expected<std::string, std::error_code>> cases[] = {
        {file, "four"},
        {temp.path() / "link", "four"},
        {temp.path() / "fifo", std::unexpected(not_a_regular_file())},
        {"/dev/zero", std::unexpected(not_a_regular_file())},
        {temp.path(), std::unexpected(not_a_regular_file())},
        {temp.path() / "missing", std::unexpected(std::error_code(ENOENT, std::system_category()))},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(read_regular_file(path, 100), expected) << path;
    }
    EXPECT_EQ(not_a_regular_file().message(), "not a regular file");
}

// Links inside the tree lead out of it, to directories and files that must survive.
TEST(RemoveTree, RemovesLinksAsLinksAndNeverEntersThem) {
    const test::TempDirectory temp;
    const fs::path outside = temp.path() / "outside";
    temp.write("outside/canary", "alive");
    const fs::path tree = temp.path() / "tree";
    temp.write("tree/a/b/c/file", "x");
    temp.write("tree/top", "y");
    // An empty directory, a link to a directory outside, a link to a file outside and a dangling
    // link cover each kind of entry the removal must handle.
    fs::create_directory(tree / "a" / "empty");
    fs::create_directory_symlink(outside, tree / "a" / "to-dir");
    fs::create_symlink(outside / "canary", tree / "a" / "b" / "to-file");
    fs::create_symlink(temp.path() / "nowhere", tree / "dangling");

    ASSERT_TRUE(remove_tree(tree).has_value());
    EXPECT_FALSE(stands(tree));
    // The canary survives only if neither the directory link nor the file link was entered or
    // followed.
    EXPECT_EQ(read_file(outside / "canary"), "alive");
}

TEST(RemoveTree, RemovesALinkAtTheTopAndNotWhatItNames) {
    const test::TempDirectory temp;
    temp.write("target/canary", "alive");
    fs::create_directory_symlink(temp.path() / "target", temp.path() / "link");
    ASSERT_TRUE(remove_tree(temp.path() / "link").has_value());
    EXPECT_FALSE(stands(temp.path() / "link"));
    EXPECT_EQ(read_file(temp.path() / "target" / "canary"), "alive");

    // With a final separator the path still names the link, not the directory behind it.
    fs::create_directory_symlink(temp.path() / "target", temp.path() / "link");
    // The trailing slash would make a stat resolve through the link, yet remove_tree still removes
    // only the link itself.
    ASSERT_TRUE(remove_tree(temp.path().string() + "/link/").has_value());
    EXPECT_FALSE(stands(temp.path() / "link"));
    EXPECT_TRUE(fs::exists(temp.path() / "target" / "canary"));
}

TEST(RemoveTree, TakesFilesAndMissingPathsAndRefusesDotNames) {
    const test::TempDirectory temp;
    const fs::path file = temp.write("file", "x");
    ASSERT_TRUE(remove_tree(file).has_value());
    EXPECT_FALSE(stands(file));
    // A missing path, even one whose parent is also missing, counts as already removed and
    // succeeds.
    EXPECT_TRUE(remove_tree(temp.path() / "missing").has_value());
    EXPECT_TRUE(remove_tree(temp.path() / "missing" / "deeper").has_value());
    // Names ending in . or .. are refused with invalid_argument, and the last check shows the
    // directory they resolve to is left standing.
    EXPECT_TRUE(remove_tree(temp.path() / ".").error() == std::errc::invalid_argument);
    EXPECT_TRUE(remove_tree(temp.path() / "..").error() == std::errc::invalid_argument);
    EXPECT_TRUE(fs::exists(temp.path()));
}

// A deep tree is removed without running out of anything.
TEST(RemoveTree, RemovesADeepTree) {
    const test::TempDirectory temp;
    fs::path deep = temp.path() / "deep";
    // Two hundred nested directories; the later check only shows the whole tree goes, whatever
    // method remove_tree uses to walk it.
    for (int i = 0; i < 200; ++i)
        deep /= "d";
    fs::create_directories(deep);
    // temp.write is given a path relative to the temporary directory, so the deep file path is
    // made relative before it is passed in.
    temp.write(fs::relative(deep / "file", temp.path()), "x");
    ASSERT_TRUE(remove_tree(temp.path() / "deep").has_value());
    EXPECT_FALSE(stands(temp.path() / "deep"));
}

}  // namespace
}  // namespace vorpa::platform
