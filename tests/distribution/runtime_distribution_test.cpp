// Resolving --runtime-dir or the release's archives, and finding a target's runtime.
#include <gtest/gtest.h>

#include "distribution/runtime_distribution.h"
#include "platform/digest.h"
#include "tests/distribution/archives.h"
#include "tests/helpers/scoped_env.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::distribution {
namespace {

// Collapses a result into one string so that EXPECT_EQ prints the whole message on failure;
// success reads "resolved".
std::string error_text(const error::Result<RuntimeInfo>& resolved) {
    return resolved ? "resolved" : resolved.error().text();
}

TEST(ResolveRuntimeDistribution, ALocalDirectoryIsCanonicalAndNamesThisRelease) {
    const test::TempDirectory temp;
    // The directory name holds a backslash, and the VERSION text carries a trailing newline that
    // is accepted.
    temp.write("dist\\1/VERSION", "1.108.38\n");
    const test::CurrentDirectory current(temp.path());

    // The relative path is resolved against temp, where the current directory now points, and its
    // "." and ".." steps are removed, leaving temp/dist\1.
    const auto resolved = resolve_runtime_distribution("./dist\\1/../dist\\1");
    ASSERT_TRUE(resolved) << resolved.error().text();
    // On Linux a backslash is part of a file name and stays as it is.
    EXPECT_EQ(
        *resolved,
        (RuntimeInfo{"1.108.38", 2, {Distribution::Local{temp.path().string() + "/dist\\1"}}}));
}

TEST(ResolveRuntimeDistribution, RefusesWhatIsNotADistributionOfThisRelease) {
    const test::TempDirectory temp;
    // The leading space is dropped from the version in the message below, so surrounding white
    // space is trimmed before the comparison.
    temp.write("old/VERSION", " 1.108.37\n");
    // Writing .keep only makes "empty" an existing directory that has no VERSION.
    temp.write("empty/.keep", "");
    const std::string dir = temp.path().string();

    // Three refusals: the wrong release, an existing directory with no readable VERSION (VRP0108
    // wrapping the read error), and a path that does not exist and cannot be resolved at all
    // (VRP0105).
    EXPECT_EQ(error_text(resolve_runtime_distribution(temp.path() / "old")),
              "error[VRP0108]: " + dir + "/old is a distribution of vorpa 1.108.37, not 1.108.38");
    EXPECT_EQ(error_text(resolve_runtime_distribution(temp.path() / "empty")),
              "error[VRP0108]: " + dir + "/empty is not a vorpa distribution (cannot read " + dir +
                  "/empty/VERSION: No such file or directory (os error 2))");
    EXPECT_EQ(error_text(resolve_runtime_distribution(temp.path() / "none")),
              "error[VRP0105]: cannot resolve the runtime distribution " + dir +
                  "/none: No such file or directory (os error 2)");
}

TEST(ResolveRuntimeDistribution, ADevelopmentBuildNeedsALocalDistribution) {
    // Only a build whose compiled-in manifest text starts with "null" is a development build;
    // other builds skip this test.
    if (!builtin_runtime_manifest().starts_with("null")) GTEST_SKIP() << "a release build";
    EXPECT_EQ(error_text(resolve_runtime_distribution(std::nullopt)),
              "error[VRP0108]: this vorpa is a development build, which knows no runtime "
              "release: pass --runtime-dir with a local distribution (built by `vorpa-dist "
              "local`)");
}

// A local distribution serves both native targets from <dir>/runtime and wasm32-wasip1 from
// <dir>/wasm, and never uses the client.
TEST(LocateTargetRuntime, LocalNativeTargetsShareRuntimeAndWasmHasItsOwn) {
    const test::TempDirectory temp;
    temp.write("runtime/include/vorpa.h", "");
    const Distribution local{Distribution::Local{temp.path().string()}};
    const test::FakeHttpsClient client;

    for (const char* target : {"aarch64-apple-darwin", "x86_64-pc-windows-gnu"}) {
        EXPECT_EQ(locate_target_runtime(client, local, target).value(), temp.path() / "runtime");
    }
    const auto wasm = locate_target_runtime(client, local, "wasm32-wasip1");
    ASSERT_FALSE(wasm);
    EXPECT_EQ(wasm.error().text(),
              "error[VRP0108]: the local distribution " + temp.path().string() +
                  " has no runtime for wasm32-wasip1 (expected " + temp.path().string() + "/wasm)");
    // Once wasm/include/vorpa.h exists, the same lookup that failed above succeeds.
    temp.write("wasm/include/vorpa.h", "");
    EXPECT_EQ(locate_target_runtime(client, local, "wasm32-wasip1").value(), temp.path() / "wasm");
    EXPECT_TRUE(client.requests.empty());
}

TEST(LocateTargetRuntime, AReleaseDistributionFetchesIntoTheCache) {
    const test::TempDirectory temp;
    test::ScopedEnv env;
    env.set("VORPA_CACHE_DIR", temp.path().string());
    test::FakeHttpsClient client;
    // The archive's single entry lies under a top directory, and the file is later found directly
    // below the cache directory, so that top level is not kept on unpacking.
    const std::string archive = test::make_tar(R"([{"name": "top/include/vorpa.h"}])");
    client.responses.insert_or_assign("https://example.test/a.tar.gz", archive);
    const Distribution release{Distribution::Release{
        {{"wasm32-wasip1", {"https://example.test/a.tar.gz", platform::sha256_hex(archive)}}}}};

    const auto located = locate_target_runtime(client, release, "wasm32-wasip1");
    ASSERT_TRUE(located) << located.error().text();
    // The release path goes through the cache layout <root>/runtime/<release>/<target>,
    // downloading and unpacking on the way.
    EXPECT_EQ(*located, temp.path() / "runtime" / "1.108.38" / "wasm32-wasip1");
    EXPECT_TRUE(std::filesystem::is_regular_file(*located / "include" / "vorpa.h"));
}

}  // namespace
}  // namespace vorpa::distribution
