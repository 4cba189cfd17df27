#include "driver/worker_identity.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/standin/lake_project_fixture.h"

namespace vorpa::driver {
namespace {

Toolchain sample_toolchain() {
    Toolchain toolchain;
    toolchain.name = "leanprover/lean4:v4.34.1";
    toolchain.lean_version = "4.34.1";
    toolchain.lean_githash = "0123456789abcdef0123456789abcdef01234567";
    toolchain.sysroot_identity = std::string(64, 'a');
    return toolchain;
}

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
    const std::string identity = worker_identity(toolchain, "host");
    EXPECT_EQ(identity.size(), 64u);
    EXPECT_NE(worker_identity(toolchain, "other-host"), identity);
    Toolchain other_commit = toolchain;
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

TEST(WorkerSources, EmbedTheFilesOfWorkerSrcByteForByte) {
    const auto sources = worker_sources();
    ASSERT_GE(sources.size(), 3u);
    EXPECT_EQ(sources[0].path, "lean-toolchain");
    EXPECT_EQ(sources[1].path, "lakefile.toml");
    EXPECT_EQ(sources[2].path, "lake-manifest.json");
    EXPECT_EQ(sources[0].text, "leanprover/lean4:v4.34.1\n");
    for (const WorkerSource& source : sources) {
        std::ifstream in(std::filesystem::path(VORPA_SOURCE_DIR) / "driver/worker-src" /
                             std::string(source.path),
                         std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        EXPECT_EQ(source.text, bytes.str()) << source.path;
    }
}

}  // namespace
}  // namespace vorpa::driver
