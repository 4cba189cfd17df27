// vorpa-dist's copy of the distribution contents into a directory of the user's.
#include "distribution/local_distribution.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/helpers/temp_directory.h"
#include "vorpa/build_constants.h"

namespace vorpa::distribution {
namespace {

namespace fs = std::filesystem;
using test::TempDirectory;

// Reads the whole file in binary mode, so the bytes compare exactly with no newline translation; a
// file that cannot be opened reads as an empty string.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Contents as a build tree holds them: bin/vorpa-dist beside share/vorpa/distribution.
class LocalDistribution : public ::testing::Test {
  protected:
    // Lays out contents that write_local_distribution accepts: a VERSION holding this build's
    // kVersion plus a newline, and one file each under runtime/include and runtime/lib.
    void SetUp() override {
        dir_.write("share/vorpa/distribution/VERSION", std::string(kVersion) + "\n");
        dir_.write("share/vorpa/distribution/runtime/include/vorpa.h", "/* header */\n");
        dir_.write("share/vorpa/distribution/runtime/lib/libvorpa_runtime.a", "archive");
    }

    // Derives the contents from an executable path under dir_ that never exists on disk; as the
    // next test shows, the path alone decides where the contents are.
    fs::path contents() const { return distribution_contents(dir_.path() / "bin/vorpa-dist"); }

    TempDirectory dir_;
};

// Pure path arithmetic: from /opt/vorpa/bin/vorpa-dist it drops the file and its bin directory,
// giving /opt/vorpa, then appends share/vorpa/distribution.
TEST_F(LocalDistribution, ContentsLieBesideTheExecutablesDirectory) {
    EXPECT_EQ(distribution_contents("/opt/vorpa/bin/vorpa-dist"),
              fs::path("/opt/vorpa/share/vorpa/distribution"));
}

TEST_F(LocalDistribution, WritesANewDirectoryAndReplacesAnEarlierDistribution) {
    const fs::path target = dir_.path() / "out/dist";
    // The target and its parent "out" do not exist yet, so the write must create both.
    ASSERT_TRUE(write_local_distribution(contents(), target));
    EXPECT_EQ(read_text(target / "VERSION"), std::string(kVersion) + "\n");
    EXPECT_EQ(read_text(target / "runtime/lib/libvorpa_runtime.a"), "archive");

    // A second run replaces the whole directory: what the contents no longer hold is gone.
    dir_.write("out/dist/stale", "left over");
    // Changing the header between the two runs shows that the second run copies again instead of
    // keeping the earlier copy.
    dir_.write("share/vorpa/distribution/runtime/include/vorpa.h", "/* newer */\n");
    // The trailing slash still names the same directory as target, which now holds a VERSION and
    // so counts as an earlier distribution that may be replaced.
    ASSERT_TRUE(write_local_distribution(contents(), dir_.path() / "out/dist/"));
    EXPECT_EQ(read_text(target / "runtime/include/vorpa.h"), "/* newer */\n");
    // A file the contents do not hold is gone after the second run, so the directory is replaced
    // as a whole rather than merged.
    EXPECT_FALSE(fs::exists(target / "stale"));
    // Nothing of the staging is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "out"), fs::directory_iterator()),
              1);
}

TEST_F(LocalDistribution, FillsAnEmptyDirectory) {
    fs::create_directories(dir_.path() / "empty");
    // An existing directory with no entries is accepted even though it has no VERSION.
    ASSERT_TRUE(write_local_distribution(contents(), dir_.path() / "empty"));
    EXPECT_TRUE(fs::is_regular_file(dir_.path() / "empty/runtime/include/vorpa.h"));
}

// A non-empty directory without VERSION is refused, and the error names the directory as the user
// gave it.
TEST_F(LocalDistribution, RefusesADirectoryOfOtherFilesAndLeavesItAlone) {
    dir_.write("mine/notes.txt", "keep me");
    const auto written = write_local_distribution(contents(), dir_.path() / "mine");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(),
              "error[VRP0107]: refusing to replace " + (dir_.path() / "mine").string() +
                  ": it is not a vorpa distribution (it has no VERSION); choose an empty or new "
                  "directory");
    EXPECT_EQ(read_text(dir_.path() / "mine/notes.txt"), "keep me");
    // Exactly one entry remains, notes.txt, so the refused write put neither a partial copy nor a
    // staging directory inside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "mine"), fs::directory_iterator()),
              1);
}

// A target below the contents would copy into itself, so it is refused, and the check at the end
// shows nothing was created there first.
TEST_F(LocalDistribution, RefusesAPlaceInsideTheContents) {
    const auto written = write_local_distribution(contents(), contents() / "runtime/copy");
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().text().find("lies within the contents it copies"), std::string::npos)
        << written.error().text();
    EXPECT_FALSE(fs::exists(contents() / "runtime/copy"));
}

TEST_F(LocalDistribution, NamesMissingOrForeignContents) {
    const fs::path missing = dir_.path() / "elsewhere/share/vorpa/distribution";
    // Contents that do not exist are reported with their full path and with the build command that
    // makes them.
    const auto none = write_local_distribution(missing, dir_.path() / "dist");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(),
              "error[VRP0108]: this vorpa-dist has no distribution contents at " +
                  missing.string() +
                  ": build them with `cmake --build build --target vorpa-dist`, or install "
                  "vorpa again");

    // Rewriting VERSION with another release makes the same contents foreign; the message quotes
    // the contents' version and this build's kVersion.
    dir_.write("share/vorpa/distribution/VERSION", "0.1.0\n");
    const auto other = write_local_distribution(contents(), dir_.path() / "dist");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().text(), "error[VRP0108]: " + contents().string() +
                                        " is a distribution of vorpa 0.1.0, not " +
                                        std::string(kVersion));
    // Neither refusal leaves a target directory behind.
    EXPECT_FALSE(fs::exists(dir_.path() / "dist"));
}

}  // namespace
}  // namespace vorpa::distribution
