// Downloading, verifying and installing one archive, with bodies served by a fake client.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "distribution/fetch_runtime.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "tests/distribution/archives.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::distribution {
namespace {

using test::make_tar;
using test::tree;

// Only a key into the fake client's table; nothing goes over the network.
constexpr const char* kUrl = "https://example.test/runtime.tar.gz";

class FetchRuntime : public testing::Test {
  protected:
    // Serves `archive` at kUrl.
    std::string serve(std::string archive) {
        // insert_or_assign lets a test serve a new archive at the same URL, as the loop below
        // does; the returned SHA-256 of the bytes is the digest fetch_runtime must be given to
        // accept them.
        client.responses.insert_or_assign(kUrl, archive);
        return platform::sha256_hex(archive);
    }
    std::filesystem::path temporary() const {
        // The download directory the tests expect fetch_runtime to use inside parent: ".download-"
        // and this process's id; a change to that name must be made here as well.
        return parent / (".download-" + std::to_string(::getpid()));
    }

    test::TempDirectory temp;
    std::filesystem::path parent = temp.path() / "cache" / "runtime";
    std::filesystem::path destination = parent / "x86_64-unknown-linux-gnu";
    test::FakeHttpsClient client;
};

// The archive's single top directory, vorpa-runtime, is not kept: its contents become the
// destination, beside a marker holding the digest and a line feed, after exactly one request.
TEST_F(FetchRuntime, InstallsTheTopDirectoryWithItsMarker) {
    const std::string digest =
        serve(make_tar(R"([{"name": "vorpa-runtime/include/vorpa.h", "data": "header"}])"));
    ASSERT_TRUE(fetch_runtime(client, kUrl, digest, destination));

    EXPECT_THAT(tree(parent), testing::ElementsAre("x86_64-unknown-linux-gnu",
                                                   "x86_64-unknown-linux-gnu/.vorpa-verified",
                                                   "x86_64-unknown-linux-gnu/include",
                                                   "x86_64-unknown-linux-gnu/include/vorpa.h"));
    EXPECT_EQ(platform::read_file(destination / ".vorpa-verified").value(), digest + "\n");
    EXPECT_EQ(client.requests, std::vector<std::string>{kUrl});
}

TEST_F(FetchRuntime, AWrongDigestCreatesNothing) {
    const std::string digest = serve(make_tar(R"([{"name": "top/a", "data": "x"}])"));
    const std::string listed(64, 'a');
    const auto fetched = fetch_runtime(client, kUrl, listed, destination);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().text(), "error[VRP0109]: " + std::string(kUrl) + " has SHA-256 " +
                                          digest + ", but this vorpa release lists " + listed +
                                          "; the download was discarded");
    // Not even the cache directory exists, so the digest is compared before anything is written.
    EXPECT_THAT(tree(temp.path()), testing::IsEmpty());
}

TEST_F(FetchRuntime, AClientErrorIsReportedWithTheUrl) {
    client.responses.insert_or_assign(kUrl, std::unexpected(std::string("connection refused")));
    const auto fetched = fetch_runtime(client, kUrl, std::string(64, 'a'), destination);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().text(),
              "error[VRP0108]: cannot download " + std::string(kUrl) + ": connection refused");
    EXPECT_THAT(tree(temp.path()), testing::IsEmpty());
}

// Each case lacks exactly one top directory: two, a lone file, none, or a link to "." that counts
// as an entry without being a directory.
TEST_F(FetchRuntime, AnArchiveWithoutASingleTopDirectoryIsRefused) {
    const struct {
        const char* entries;
        const char* message;
    } cases[] = {
        {R"([{"name": "a/x", "data": "x"}, {"name": "b/y", "data": "y"}])", "(2 entries)"},
        {R"([{"name": "lone", "data": "x"}])", "(1 entries)"},
        {R"([])", "(0 entries)"},
        {R"([{"name": "here", "type": "symlink", "target": "."}])", "(1 entries)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        // Each pass serves its own archive with its correct digest, so only the shape of the
        // contents fails.
        const auto fetched = fetch_runtime(client, kUrl, serve(make_tar(c.entries)), destination);
        ASSERT_FALSE(fetched);
        EXPECT_EQ(fetched.error().text(),
                  std::string("error[VRP0108]: the downloaded archive does not hold a single "
                              "directory ") +
                      c.message);
        EXPECT_FALSE(std::filesystem::exists(destination));
        // The unpacked entries wait in the temporary directory for the next fetch to clear.
        EXPECT_TRUE(std::filesystem::is_directory(temporary()));
    }
}

// The bad entry is unpacked into the temporary directory inside parent, so "top/../../evil" would
// land at parent/evil.
TEST_F(FetchRuntime, AnUnsafeEntryStopsTheUnpackingAndLeavesTheDestination) {
    temp.write("cache/runtime/x86_64-unknown-linux-gnu/old", "old");
    const auto fetched = fetch_runtime(
        client, kUrl, serve(make_tar(R"([{"name": "top/../../evil", "data": "x"}])")), destination);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().text(), "error[VRP0105]: cannot unpack " + std::string(kUrl) +
                                          ": the archive has an unsafe path top/../../evil");
    EXPECT_THAT(tree(destination), testing::ElementsAre("old"));
    EXPECT_FALSE(std::filesystem::exists(parent / "evil"));
    // What the refused archive placed does not stay behind.
    EXPECT_FALSE(std::filesystem::exists(temporary()));
}

// A successful fetch removes the old contents of the destination and the link left at the
// temporary path, leaving the directory the link pointed to untouched.
TEST_F(FetchRuntime, ReplacesWhatWasThereAndClearsALeftoverDownload) {
    temp.write("cache/runtime/x86_64-unknown-linux-gnu/old", "old");
    temp.write("outside/kept", "kept");
    std::filesystem::create_directories(parent);
    // A leftover link at the temporary path is removed as a link, never followed.
    std::filesystem::create_directory_symlink(temp.path() / "outside", temporary());

    const std::string digest = serve(make_tar(R"([{"name": "top/new", "data": "new"}])"));
    ASSERT_TRUE(fetch_runtime(client, kUrl, digest, destination));
    EXPECT_THAT(tree(destination), testing::ElementsAre(".vorpa-verified", "new"));
    EXPECT_FALSE(std::filesystem::exists(temporary()));
    EXPECT_THAT(tree(temp.path() / "outside"), testing::ElementsAre("kept"));
}

}  // namespace
}  // namespace vorpa::distribution
