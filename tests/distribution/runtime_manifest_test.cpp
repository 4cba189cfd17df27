// Reading and checking the runtime manifest, and looking targets up in it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "distribution/runtime_manifest.h"

namespace vorpa::distribution {
namespace {

// A digest of well-formed shape: 64 lowercase hex characters.
const std::string kDigest(64, 'b');

// A manifest of this release with the given artifacts (a JSON object's members).
std::string manifest(const std::string& artifacts) {
    // The member order and spacing here are fixed, and the column numbers in the error cases below
    // count bytes of exactly this text.
    return R"({"abi_version": 2, "artifacts": {)" + artifacts + R"(}, "version": "1.108.38"})";
}

// Writes the object form of one artifact, "target": {"sha256": ..., "url": ...}, with sha256 first
// as in the manifest's own order.
std::string artifact(const std::string& target, const std::string& url, const std::string& sha256) {
    return "\"" + target + R"(": {"sha256": ")" + sha256 + R"(", "url": ")" + url + "\"}";
}

// Besides returning the message, this checks that every refusal carries InvalidConfiguration, even
// though the texts show different VRP codes.
std::string read_error(std::string_view text) {
    auto read = read_runtime_manifest(text);
    if (read) return "read";
    EXPECT_EQ(read.error().code(), error::DiagnosticCode::InvalidConfiguration);
    return read.error().text();
}

TEST(ReadRuntimeManifest, NullWithWhiteSpaceIsADevelopmentBuild) {
    // Each of the three spellings is null with white space around it, including tabs and CRLF, and
    // each means a development build: a successful read yielding nullopt.
    for (const char* text : {"null", " null\n", "\n\t null \r\n"}) {
        const auto read = read_runtime_manifest(text);
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_EQ(*read, std::nullopt);
    }
}

TEST(ReadRuntimeManifest, AcceptsBothRecordFormsAndKeepsTheLaterOfTwoTargets) {
    // The Linux target appears twice; the later record wins, with URL /3 and kDigest.
    const std::string text =
        manifest(artifact("x86_64-unknown-linux-gnu", "https://a.test/1", std::string(64, '1')) +
                 ", " + artifact("aarch64-apple-darwin", "https://a.test/2", kDigest) + ", " +
                 artifact("x86_64-unknown-linux-gnu", "https://a.test/3", kDigest)) +
        "\n";
    const auto read = read_runtime_manifest(text);
    ASSERT_TRUE(read && *read) << read.error().text();
    // The map comes out ordered by target name, whatever the input order.
    EXPECT_EQ((*read)->artifacts,
              (ArtifactMap{{"aarch64-apple-darwin", {"https://a.test/2", kDigest}},
                           {"x86_64-unknown-linux-gnu", {"https://a.test/3", kDigest}}}));

    // The array form puts version, ABI and artifacts in that order, with each artifact as [url,
    // sha256].
    const auto arrays = read_runtime_manifest(R"(["1.108.38", 2, {"t": ["https://a.test", ")" +
                                              kDigest + R"("]}])");
    ASSERT_TRUE(arrays && *arrays) << arrays.error().text();
    EXPECT_EQ((*arrays)->artifacts.at("t"), (Artifact{"https://a.test", kDigest}));
}

// Each case is checked alone, so every message shows which single check fails first for that text.
TEST(ReadRuntimeManifest, RefusesEachFaultWithItsMessage) {
    const std::string ok = artifact("t", "https://a.test", kDigest);
    const std::string malformed = "error[VRP0107]: the runtime manifest is malformed: ";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {manifest(artifact("t", "https://a.test", std::string(63, 'b') + "A")),
         "error[VRP0107]: the runtime manifest's digest of t is not SHA-256"},
        {manifest(artifact("t", "https://a.test", std::string(63, 'b'))),
         "error[VRP0107]: the runtime manifest's digest of t is not SHA-256"},
        {manifest(artifact("t", "https://a.test", std::string(65, 'b'))),
         "error[VRP0107]: the runtime manifest's digest of t is not SHA-256"},
        {manifest(artifact("t", "http://a.test", kDigest)),
         "error[VRP0107]: the runtime manifest's URL of t is not HTTPS"},
        {manifest(artifact("t", "HTTPS://a.test", kDigest)),
         "error[VRP0107]: the runtime manifest's URL of t is not HTTPS"},
        // The first target in byte order, and within one artifact its digest, go first.
        {manifest(artifact("b", "http://a.test", "x") + ", " +
                  artifact("a", "http://a.test", kDigest)),
         "error[VRP0107]: the runtime manifest's URL of a is not HTTPS"},
        {manifest(artifact("t", "http://a.test", "x")),
         "error[VRP0107]: the runtime manifest's digest of t is not SHA-256"},
        {R"({"abi_version": 2, "artifacts": {}, "version": "1.108.37"})",
         "error[VRP0107]: the runtime manifest is for vorpa 1.108.37, not 1.108.38"},
        {R"({"abi_version": 3, "artifacts": {}, "version": "1.108.38"})",
         "error[VRP0107]: the runtime manifest is for C ABI 3, not 2"},
        {R"({"abi_version": 2, "artifacts": {"t": {"sha256": ")" + kDigest +
             R"(", "url": "https://a.test", "size": 3341}}, "version": "1.108.38"})",
         malformed + "unknown field `size`, expected `url` or `sha256` at line 1 column 148"},
        {R"({"abi_version": 2, "artifacts": {}, "version": "1.108.38", "size": 1})",
         malformed +
             "unknown field `size`, expected one of `version`, `abi_version`, `artifacts` at line "
             "1 column 65"},
        {R"({"version": "1.108.38", "abi_version": 2, "version": "1.108.38", "artifacts": {}})",
         malformed + "duplicate field `version` at line 1 column 51"},
        {R"({"abi_version": 2, "artifacts": {"t": {"url": "https://a.test"}}, "version": "1.108.38"})",
         malformed + "missing field `sha256` at line 1 column 63"},
        {R"({"abi_version": -1, "artifacts": {}, "version": "1.108.38"})",
         malformed + "invalid value: integer `-1`, expected u32 at line 1 column 18"},
        {R"({"abi_version": 4294967296, "artifacts": {}, "version": "1.108.38"})",
         malformed + "invalid value: integer `4294967296`, expected u32 at line 1 column 26"},
        {"Null", malformed + "expected value at line 1 column 1"},
        {"null null",
         malformed + "invalid type: null, expected struct Manifest at line 1 column 4"},
        {manifest(ok) + " {}", malformed + "trailing characters at line 1 column 168"},
    };
    // The text is streamed on failure so the failing case can be told apart from the others.
    for (const auto& c : cases) {
        EXPECT_EQ(read_error(c.text), c.message) << c.text;
    }
}

TEST(RuntimeArtifact, ComparesNamesExactlyAndNeverOffersTheFrameworkBundle) {
    const ArtifactMap artifacts{{"aarch64-apple-darwin", {"https://a.test/1", kDigest}},
                                {"x86_64-unknown-linux-gnu", {"https://a.test/2", kDigest}},
                                {"xcframework", {"https://a.test/3", kDigest}}};
    // An exact name finds xcframework, yet the listing of available targets below leaves it out.
    EXPECT_EQ(runtime_artifact(artifacts, "xcframework").value()->url, "https://a.test/3");
    EXPECT_THAT(available_runtime_targets(artifacts),
                testing::ElementsAre("aarch64-apple-darwin", "x86_64-unknown-linux-gnu"));

    // Names are compared case-sensitively, and the error lists the available targets in sorted
    // order, without xcframework.
    const auto missing = runtime_artifact(artifacts, "X86_64-unknown-linux-gnu");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(),
              "error[VRP0108]: vorpa 1.108.38 has no runtime for X86_64-unknown-linux-gnu "
              "(available: aarch64-apple-darwin, x86_64-unknown-linux-gnu)");
    // With an empty map the list after "available:" is empty.
    EXPECT_EQ(runtime_artifact({}, "t").error().text(),
              "error[VRP0108]: vorpa 1.108.38 has no runtime for t (available: )");
}

}  // namespace
}  // namespace vorpa::distribution
