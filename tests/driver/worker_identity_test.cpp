/*
 * Tests that worker_identity hashes the toolchain's version fields, the host and the worker's
 * embedded sources into one digest, and that worker_sources embeds the worker-src folder exactly.
 * The first test pins the framing against an independent oracle. The others show which inputs
 * change the identity and which leave it alone. The last flips single bits in every source to show
 * that any byte of any source changes the identity.
 */
#include "driver/worker_identity.h"

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "tests/standin/lake_project_fixture.h"

namespace vorpa::driver {
namespace {

// Sets name as well as the version fields, although the second test shows that name, directory and
// lake are all left out of the identity.
Toolchain sample_toolchain() {
    Toolchain toolchain;
    toolchain.name = "leanprover/lean4:v4.34.1";
    toolchain.lean_version = "4.34.1";
    toolchain.lean_githash = "0123456789abcdef0123456789abcdef01234567";
    toolchain.sysroot_identity = std::string(64, 'a');
    return toolchain;
}

// The oracle frames the label "worker", then the lean version, githash, sysroot identity and host,
// then the three u32-tagged entries, then each source's path followed by its text, in the order
// the sources are passed.
TEST(WorkerIdentity, EqualsTheIndependentlyFramedDigest) {
    const WorkerSource sources[] = {{"lean-toolchain", "pin\n"}, {"Dir/Main.lean", "def main"}};
    const Toolchain toolchain = sample_toolchain();
    EXPECT_EQ(worker_identity(toolchain, "x86_64-unknown-linux-gnu", sources),
              test::framed_digest_oracle(
                  "worker", {"4.34.1", "0123456789abcdef0123456789abcdef01234567",
                             std::string(64, 'a'), "x86_64-unknown-linux-gnu", "u32:2", "u32:4",
                             "u32:3", "lean-toolchain", "pin\n", "Dir/Main.lean", "def main"}));
}

TEST(WorkerIdentity, DependsOnToolchainHostAndSourcesButNotOnPaths) {
    const Toolchain toolchain = sample_toolchain();
    // Without a sources argument the identity is 64 characters long and differs from the one for
    // an empty source list, as the last check of this test shows.
    const std::string identity = worker_identity(toolchain, "host");
    EXPECT_EQ(identity.size(), 64u);
    EXPECT_NE(worker_identity(toolchain, "other-host"), identity);
    Toolchain other_commit = toolchain;
    // A six-character hash is accepted and still changes the identity.
    other_commit.lean_githash = "fedcba";
    EXPECT_NE(worker_identity(other_commit, "host"), identity);
    // Where the toolchain lies and what its pin is called do not matter.
    Toolchain moved = toolchain;
    moved.name = "renamed";
    moved.directory = "/elsewhere";
    moved.lake = "/elsewhere/bin/lake";
    EXPECT_EQ(worker_identity(moved, "host"), identity);
    EXPECT_NE(worker_identity(toolchain, "host", {}), identity);
}

TEST(WorkerSources, EmbedEveryFileOfWorkerSrcByteForByte) {
    const auto sources = worker_sources();
    ASSERT_GE(sources.size(), 4u);
    EXPECT_EQ(sources[0].path, "lean-toolchain");
    EXPECT_EQ(sources[1].path, "lakefile.toml");
    EXPECT_EQ(sources[2].path, "lake-manifest.json");
    EXPECT_EQ(sources[3].path, "Main.lean");
    EXPECT_EQ(sources[0].text, "leanprover/lean4:v4.34.1\n");
    const std::filesystem::path folder =
        std::filesystem::path(VORPA_SOURCE_DIR) / "driver/worker-src";
    std::set<std::string> embedded;
    for (const WorkerSource& source : sources) {
        // insert gives false in .second for a path already seen, so a duplicate path is reported
        // by name.
        EXPECT_TRUE(embedded.insert(std::string(source.path)).second) << source.path;
        // Binary mode keeps line endings as they are, so a file with CRLF endings would not match
        // text embedded with LF.
        std::ifstream in(folder / std::string(source.path), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        EXPECT_EQ(source.text, bytes.str()) << source.path;
    }
    // A file added to the folder but not to the build's list would be missing from every
    // worker.
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(folder).string());
    }
    // Comparing the two sets in both directions also catches an embedded path whose file is no
    // longer in the folder.
    EXPECT_EQ(embedded, files);
}

TEST(WorkerIdentity, ChangesWithAnyByteOfAnySource) {
    const Toolchain toolchain = sample_toolchain();
    const std::string identity = worker_identity(toolchain, "host");
    const auto embedded = worker_sources();
    for (std::size_t changed = 0; changed < embedded.size(); ++changed) {
        const std::string_view text = embedded[changed].text;
        // An empty text would make size() - 1 wrap around to the largest size_t.
        ASSERT_FALSE(text.empty()) << embedded[changed].path;
        // For a 10-byte text the flipped positions are 0, 5 and 9; for a 1-byte text all three are
        // 0.
        for (const std::size_t at : {std::size_t{0}, text.size() / 2, text.size() - 1}) {
            std::string edited(text);
            // XOR with 0x01 flips only the lowest bit, the smallest change a byte can take.
            edited[at] = static_cast<char>(edited[at] ^ 0x01);
            std::vector<WorkerSource> sources(embedded.begin(), embedded.end());
            sources[changed].text = edited;
            EXPECT_NE(worker_identity(toolchain, "host", sources), identity)
                << embedded[changed].path << " byte " << at;
        }
    }
}

}  // namespace
}  // namespace vorpa::driver
