// The runtime cache: when a target counts as cached, and what each operation downloads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "distribution/runtime_cache.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "tests/distribution/archives.h"
#include "tests/helpers/scoped_env.h"
#include "tests/helpers/temp_directory.h"
#include "vorpa/build_constants.h"

namespace vorpa::distribution {
namespace {

constexpr const char* kTarget = "aarch64-apple-darwin";
constexpr const char* kArchiveUrl =
    "https://example.test/vorpa-runtime-aarch64-apple-darwin.tar.gz";

// Each test gets its own cache root through VORPA_CACHE_DIR, and a fake client that serves only
// the target's archive; the xcframework entry shares the digest but has no response.
class RuntimeCache : public testing::Test {
  protected:
    RuntimeCache() {
        env.set("VORPA_CACHE_DIR", temp.path().string());
        const std::string archive =
            test::make_tar(R"([{"name": "vorpa-runtime/include/vorpa.h", "data": "header"}])");
        client.responses.insert_or_assign(kArchiveUrl, archive);
        // The manifest digest is the SHA-256 of the archive bytes as served, so a correct download
        // verifies.
        digest = platform::sha256_hex(archive);
        artifacts = {{kTarget, {kArchiveUrl, digest}},
                     {"xcframework", {"https://example.test/bundle.zip", digest}}};
        // The cache layout the tests expect: <cache root>/runtime/<kVersion>/<target>.
        directory = temp.path() / "runtime" / std::string(kVersion) / kTarget;
    }
    // Overwrites the verification marker in the target's cache directory; an ASSERT failing here
    // ends only this helper, not the calling test.
    void write_marker(const std::string& text) const {
        ASSERT_TRUE(platform::write_file(directory / ".vorpa-verified", text));
    }

    test::TempDirectory temp;
    test::ScopedEnv env;
    test::FakeHttpsClient client;
    ArtifactMap artifacts;
    std::string digest;
    std::filesystem::path directory;
};

TEST_F(RuntimeCache, FetchDownloadsOnlyWhatIsNotCached) {
    // runtime_cache_dir only computes the versioned root from VORPA_CACHE_DIR and does not
    // download.
    EXPECT_EQ(runtime_cache_dir().value(), temp.path() / "runtime" / std::string(kVersion));
    EXPECT_EQ(ensure_cached_runtime(client, artifacts, kTarget).value(), directory);
    // The second ensure finds the verified directory and makes no request, nor does
    // cached_runtime_path below, so the count stays at 1.
    EXPECT_EQ(ensure_cached_runtime(client, artifacts, kTarget).value(), directory);
    EXPECT_EQ(cached_runtime_path(artifacts, kTarget).value(), directory);
    EXPECT_EQ(client.requests.size(), 1u);

    // refetch_runtime downloads even though the target is cached, taking the count to 2.
    EXPECT_EQ(refetch_runtime(client, artifacts, kTarget).value(), directory);
    EXPECT_EQ(client.requests.size(), 2u);
}

TEST_F(RuntimeCache, AMarkerInUpperCaseDoesNotCount) {
    ASSERT_TRUE(ensure_cached_runtime(client, artifacts, kTarget));
    std::string upper = digest;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The marker holds the same digest in upper case with a trailing newline, which
    // cached_runtime_path does not accept as a match.
    write_marker(upper + "\n");

    const auto path = cached_runtime_path(artifacts, kTarget);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().text(),
              "error[VRP0108]: the runtime for aarch64-apple-darwin is not in the cache; run "
              "`vorpa runtime fetch --target aarch64-apple-darwin`");
    // ensure_cached_runtime treats the bad marker as not cached: it downloads again (the second
    // request) and writes the marker back as the lowercase digest plus a newline.
    EXPECT_TRUE(ensure_cached_runtime(client, artifacts, kTarget));
    EXPECT_EQ(client.requests.size(), 2u);
    EXPECT_EQ(platform::read_file(directory / ".vorpa-verified").value(), digest + "\n");
}

TEST_F(RuntimeCache, ATargetMissingFromTheManifestIsReportedBeforeTheCacheRoot) {
    // With every variable a cache root might come from unset, no cache root can be found.
    env.unset("VORPA_CACHE_DIR").unset("LOCALAPPDATA").unset("XDG_CACHE_HOME").unset("HOME");
    // The lookup is case-sensitive, and an unknown target is reported from the manifest before the
    // missing cache root is ever noticed.
    const auto missing = cached_runtime_path(artifacts, "Aarch64-apple-darwin");
    ASSERT_FALSE(missing);
    // The message spells the release as 1.108.38, so this test expects kVersion to be that
    // release.
    EXPECT_EQ(missing.error().text(),
              "error[VRP0108]: vorpa 1.108.38 has no runtime for Aarch64-apple-darwin "
              "(available: aarch64-apple-darwin)");

    // A known target gets as far as the cache root and fails with an Environment error before any
    // request is made.
    const auto no_root = ensure_cached_runtime(client, artifacts, kTarget);
    ASSERT_FALSE(no_root);
    EXPECT_EQ(no_root.error().code(), error::DiagnosticCode::Environment);
    EXPECT_TRUE(client.requests.empty());
}

}  // namespace
}  // namespace vorpa::distribution
