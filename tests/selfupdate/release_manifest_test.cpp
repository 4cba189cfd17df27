/*
 * Drives fetch_release_manifest through an in-memory fetcher over a registry made with test
 * signers: three roots, one release key, a manifest and its .sig envelope. Registry builds both
 * files from fields that each case may change, and files() hands them to fetch(). fetch() records
 * every URL asked for in requests_, so tests can check which files were read and in what order.
 * The tests cover a trusted release, each reason a signature file is distrusted, and envelopes or
 * certificates that cannot be read. They also cover missing files and the manifest checks made
 * once the signature is trusted.
 */
#include "selfupdate/release_manifest.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <fmt/format.h>

#include "signing.h"

namespace vorpa::selfupdate {
namespace {

using test::TestSigner;

// The fixed current time given to every fetch; the certificates' validity fields are set relative
// to it.
constexpr std::uint64_t kNow = 1'800'000'000;
constexpr std::string_view kBase = "https://r.test/reg";
// The base URL followed by vorpa-cli/manifest; the signature file is this URL with .sig appended.
constexpr std::string_view kManifestUrl = "https://r.test/reg/vorpa-cli/manifest";
// Upper-case hex digits; the trusted result is expected to carry the same digest lower-cased.
const std::string kSha = std::string(64, 'A');

// One signed registry; each case changes one piece of it.
struct Registry {
    // Held by reference, so a Registry must not outlive the fixture's signers it was built from.
    const std::vector<TestSigner>& roots;
    const TestSigner& release;
    std::string format = "tarnwick-manifest-sig/1";
    std::string certificate_format = "tarnwick-release-key-cert/1";
    std::string environment = "prod";
    std::uint64_t issued_at = kNow - 10;
    std::uint64_t not_after = kNow + 10;
    // Member initializers run in declaration order, so these defaults may read release, which is
    // declared above them.
    std::string key_id = release.key_id_hex();
    std::string pubkey = release.text();
    // Indices into roots; the default gives signatures from two distinct roots, and the expected
    // errors below show that two must sign.
    std::vector<std::size_t> signing_roots = {0, 2};
    // The key id written beside the manifest signature; changing it alone leaves no certificate
    // that authorizes the signer.
    std::string signed_by = release.key_id_hex();
    // Two installers for the platform: a zip of size 1 listed first, then a targz of size 7.
    // Doubled braces are literal braces under fmt.
    std::string manifest = fmt::format(
        R"({{"schemaVersion":"5","appId":"vorpa-cli","channels":{{"release":{{)"
        R"("latestVersion":"1.2.3","versions":{{"1.2.3":{{"platforms":{{"linux-x86_64":{{)"
        R"("installers":[{{"type":"zip","path":"https://r.test/a.zip","sha256":"{0}","size":1}},)"
        R"({{"type":"targz","path":"https://r.test/a.tgz","sha256":"{0}","size":7}}]}}}}}}}}}}}}}})",
        kSha);
    // The text the release key actually signs; making it differ from manifest makes the signature
    // fail to verify.
    std::string signed_manifest = manifest;
    // When set, envelope() adds a second certificate for the same key that expired at kNow - 1.
    bool extra_expired_certificate = false;

    // Takes not_after from the caller, so envelope() can build a current and an expired
    // certificate from the same fields.
    std::string certificate(std::uint64_t until) const {
        return fmt::format(
            R"({{"format":"{}","release_pubkey":"{}","key_id":"{}","environment":"{}",)"
            R"("issued_at":{},"not_after":{}}})",
            certificate_format, pubkey, key_id, environment, issued_at, until);
    }
    // Wraps a certificate text as one envelope entry. Each index in signing_roots adds one root
    // signature over the exact text, so repeated indices give repeated signatures by the same
    // root. The text is then quoted to nest as a JSON string.
    std::string entry(const std::string& text) const {
        std::string signatures;
        for (const std::size_t root : signing_roots) {
            if (!signatures.empty()) signatures += ",";
            signatures += fmt::format(R"({{"signature":"{}"}})", roots[root].sign(text));
        }
        std::string quoted;
        // Only double quotes are escaped; every other character is copied unchanged.
        for (const char c : text)
            quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
        return fmt::format(R"({{"certificate":"{}","root_signatures":[{}]}})", quoted, signatures);
    }
    // The manifest signature is always made by release over signed_manifest; signed_by only
    // changes the key id written beside it.
    std::string envelope() const {
        std::string entries = entry(certificate(not_after));
        if (extra_expired_certificate) entries += "," + entry(certificate(kNow - 1));
        return fmt::format(
            R"({{"format":"{}","certificates":[{}],"manifest_signature":{{"key_id":"{}","signature":"{}"}}}})",
            format, entries, signed_by, release.sign(signed_manifest));
    }
};

class ReleaseManifestTest : public ::testing::Test {
  protected:
    // Root signers come from seeds 1, 2 and 3; their public texts become the trust anchors that
    // every fetch uses.
    ReleaseManifestTest() : roots_{TestSigner('\1'), TestSigner('\2'), TestSigner('\3')} {
        for (const auto& root : roots_)
            root_texts_.push_back(root.text());
    }

    // Runs the real fetch over files keyed by URL. A URL with no entry yields nullopt, which
    // stands for a file that is not there. The std::less<> comparator lets string_view URLs be
    // looked up directly.
    error::Result<std::variant<NothingPublished, ResolvedRelease>> fetch(
        const std::map<std::string, std::string, std::less<>>& files,
        std::string_view base = kBase) {
        // Cleared first so requests_ holds only this fetch's URLs.
        requests_.clear();
        const ReleaseFetcher fetcher =
            [&](std::string_view url) -> error::Result<std::optional<std::string>> {
            requests_.emplace_back(url);
            const auto found = files.find(url);
            if (found == files.end()) return std::nullopt;
            return found->second;
        };
        return fetch_release_manifest(fetcher, base, TrustAnchors{root_texts_, "prod"}, "release",
                                      "linux-x86_64", kNow);
    }

    // Serves the registry's manifest at kManifestUrl and its envelope at the same URL plus .sig.
    std::map<std::string, std::string, std::less<>> files(const Registry& registry) {
        return {{std::string(kManifestUrl), registry.manifest},
                {std::string(kManifestUrl) + ".sig", registry.envelope()}};
    }

    // Reduces a fetch to its error text, or "(trusted)" on success, so each case compares one
    // string.
    std::string error_of(const Registry& registry) {
        auto result = fetch(files(registry));
        if (result) return "(trusted)";
        return result.error().text();
    }

    std::vector<TestSigner> roots_;
    std::vector<std::string> root_texts_;
    // A release key whose seed differs from all three roots.
    TestSigner release_{'\7'};
    std::vector<std::string> requests_;
};

TEST_F(ReleaseManifestTest, ATrustedManifestGivesThePlatformsArchive) {
    Registry registry{roots_, release_};
    // The base ends in two slashes; the request list checked below shows they are dropped before
    // vorpa-cli/manifest is appended.
    auto result = fetch(files(registry), "https://r.test/reg//");
    ASSERT_TRUE(result.has_value()) << result.error().text();
    const auto& release = std::get<ResolvedRelease>(*result);
    EXPECT_EQ(release.version, "1.2.3");
    // The targz installer is chosen even though the zip one comes first, and size and the zip flag
    // follow it.
    EXPECT_EQ(release.archive_url, "https://r.test/a.tgz");
    EXPECT_EQ(release.sha256, std::string(64, 'a'));
    EXPECT_EQ(release.size, 7U);
    EXPECT_FALSE(release.zip);
    // Exactly the manifest, then its signature, and nothing else.
    EXPECT_EQ(requests_, (std::vector<std::string>{std::string(kManifestUrl),
                                                   std::string(kManifestUrl) + ".sig"}));
}

// Each case changes one field of an otherwise trusted registry and expects the one reason that
// change triggers. The list follows the order in which the checks are described.
TEST_F(ReleaseManifestTest, EachUntrustedReasonInItsOrder) {
    const std::string id = release_.key_id_hex();
    const std::string prefix = fmt::format(
        "error[VRP0112]: {} is not a release manifest this vorpa trusts: ", kManifestUrl);
    const std::vector<std::pair<std::function<void(Registry&)>, std::string>> cases = {
        {[](Registry& r) { r.format = "x"; },  // reason 1 is covered below with raw bytes
         "the signature file is of format x, not tarnwick-manifest-sig/1"},
        {[](Registry& r) { r.certificate_format = "v0"; },
         "a release-key certificate is of format v0, not tarnwick-release-key-cert/1"},
        {[](Registry& r) { r.pubkey = "not a key"; },
         "a key or signature cannot be read: a public key is not base64"},
        {[](Registry& r) {
             // Puts root 0's key under the release key's id, so the claimed id and the carried key
             // disagree.
             r.key_id = "0707070707070707";
             r.pubkey = r.roots[0].text();
         },
         "a release-key certificate says its key is 0707070707070707 and carries key "
         "0101010101010101"},
        {[](Registry& r) { r.signing_roots = {1}; },
         fmt::format("the certificate of release key {} is signed by 1 of this vorpa's roots; 2 "
                     "must sign",
                     id)},
        {[](Registry& r) {
             // Three signatures by one root count as a single root, which is below the two
             // required.
             r.signing_roots = {2, 2, 2};
         },
         fmt::format("the certificate of release key {} is signed by 1 of this vorpa's roots; 2 "
                     "must sign",
                     id)},
        {[](Registry& r) { r.signing_roots = {}; },
         fmt::format("the certificate of release key {} is signed by 0 of this vorpa's roots; 2 "
                     "must sign",
                     id)},
        {[](Registry& r) { r.environment = "staging"; },
         fmt::format("the certificate of release key {} is for the staging environment; this "
                     "vorpa was built for prod",
                     id)},
        {[](Registry& r) { r.not_after = kNow - 1; },
         fmt::format("the certificate of release key {} expired at {} (it is {})", id, kNow - 1,
                     kNow)},
        {[](Registry& r) { r.extra_expired_certificate = true; },
         fmt::format("the certificate of release key {} expired at {} (it is {})", id, kNow - 1,
                     kNow)},
        {[](Registry& r) { r.issued_at = kNow + 1; },
         fmt::format("the certificate of release key {} is valid from {} (it is {})", id, kNow + 1,
                     kNow)},
        {[](Registry& r) { r.signed_by = "0000000000000000"; },
         "the manifest is signed by key 0000000000000000, which no certificate in the signature "
         "file authorizes"},
        {[](Registry& r) { r.signed_manifest += " "; },
         "the manifest's signature does not match the manifest: signature error: Verification "
         "equation was not satisfied"},
    };
    // A fresh Registry per case keeps one case's change out of the next.
    for (const auto& [change, reason] : cases) {
        Registry registry{roots_, release_};
        change(registry);
        EXPECT_EQ(error_of(registry), prefix + reason);
    }
    // The edges of the validity interval pass.
    Registry edges{roots_, release_};
    // Both bounds equal kNow, so validity is inclusive at each end.
    edges.issued_at = kNow;
    edges.not_after = kNow;
    EXPECT_EQ(error_of(edges), "(trusted)");
}

// Envelopes written as raw text, for failures the Registry cannot produce: a missing field, a
// duplicate key, an empty certificate list, and a certificate field of the wrong JSON type. The
// line and column in each reason come from the JSON reader.
TEST_F(ReleaseManifestTest, UnreadableSignatureFilesAndCertificates) {
    const std::string prefix = fmt::format(
        "error[VRP0112]: {} is not a release manifest this vorpa trusts: ", kManifestUrl);
    Registry registry{roots_, release_};
    const std::pair<std::string, std::string> cases[] = {
        {R"({"format":"tarnwick-manifest-sig/1","certificates":[]})",
         "the signature file is not a manifest signature: missing field `manifest_signature` at "
         "line 1 column 54"},
        {R"({"format":"a","format":"b"})",
         "the signature file is not a manifest signature: duplicate field `format` at line 1 "
         "column 22"},
        {R"({"format":"tarnwick-manifest-sig/1","certificates":[],"manifest_signature":{"key_id":"","signature":""}})",
         "the signature file carries no release-key certificate"},
        {R"({"format":"tarnwick-manifest-sig/1","certificates":[{"certificate":"{\"format\":1}","root_signatures":[]}],"manifest_signature":{"key_id":"","signature":""}})",
         "a release-key certificate cannot be read: invalid type: integer `1`, expected a string "
         "at line 1 column 11"},
    };
    for (const auto& [envelope, reason] : cases) {
        // The manifest is the Registry's untouched one; only the .sig text varies.
        auto result = fetch({{std::string(kManifestUrl), registry.manifest},
                             {std::string(kManifestUrl) + ".sig", envelope}});
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text(), prefix + reason);
    }
}

TEST_F(ReleaseManifestTest, MissingFilesAndManifestChecks) {
    // With no files, only the manifest is requested. Its absence is reported as nothing published
    // yet (VRP0111), naming the base as given, slashes kept.
    EXPECT_EQ(fetch({}, "https://r.test/reg//").error().text(),
              "error[VRP0111]: no vorpa release is published at https://r.test/reg// yet");
    EXPECT_EQ(requests_, std::vector<std::string>{std::string(kManifestUrl)});
    // A manifest without its .sig is refused as untrusted (VRP0112), not treated as unpublished.
    EXPECT_EQ(fetch({{std::string(kManifestUrl), "anything"}}).error().text(),
              fmt::format("error[VRP0112]: {0} is published without a signature ({0}.sig is "
                          "missing), so nothing in it is trusted",
                          kManifestUrl));

    // Re-signs a replacement manifest so each case passes the signature checks and reaches the
    // manifest's own checks.
    const auto signed_manifest = [&](std::string manifest) {
        Registry registry{roots_, release_};
        registry.manifest = registry.signed_manifest = std::move(manifest);
        return fetch(files(registry));
    };
    // Builds a manifest with one channel holding latest version 2.0.0 and one platform with the
    // given installer list.
    const auto manifest_with = [&](std::string_view schema, std::string_view channel,
                                   std::string_view platform, std::string_view installer) {
        return signed_manifest(fmt::format(
            R"({{"schemaVersion":"{}","appId":"vorpa-cli","channels":{{"{}":{{"latestVersion":"2.0.0",)"
            R"("versions":{{"2.0.0":{{"platforms":{{"{}":{{"installers":[{}]}}}}}}}}}}}}}})",
            schema, channel, platform, installer));
    };
    // A valid targz installer, used wherever a case fails for some other reason.
    const std::string good = fmt::format(
        R"({{"type":"targz","path":"https://r.test/b.tgz","sha256":"{}","size":1}})", kSha);
    // Each fetch runs when the array is built; the loop below only checks the results. Schema
    // "5.9" is accepted while "50" and "" are not, so that case fails on its beta-only channel. An
    // uppercase HTTPS scheme is refused, and a zip with an empty digest still counts as no .tar.gz
    // archive.
    const struct {
        error::Result<std::variant<NothingPublished, ResolvedRelease>> result;
        std::string error;
    } cases[] = {
        {manifest_with("50", "release", "linux-x86_64", good),
         "error[VRP0112]: the release manifest is of schema 50; this vorpa reads schema 5"},
        {manifest_with("", "release", "linux-x86_64", good),
         "error[VRP0112]: the release manifest is of schema ; this vorpa reads schema 5"},
        {manifest_with("5.9", "beta", "linux-x86_64", good),
         "error[VRP0112]: the release manifest has no release channel"},
        {manifest_with("5", "release", "windows-x86_64", good),
         "error[VRP0111]: vorpa 2.0.0 is not published for linux-x86_64 (it is for "
         "windows-x86_64)"},
        {manifest_with("5", "release", "linux-x86_64",
                       R"({"type":"zip","path":"https://r.test/b.zip","sha256":"","size":1})"),
         "error[VRP0111]: vorpa 2.0.0 for linux-x86_64 is published without a .tar.gz archive"},
        {manifest_with("5", "release", "linux-x86_64",
                       R"({"type":"targz","path":"https://r.test/b.tgz","sha256":"xyz","size":1})"),
         "error[VRP0112]: vorpa 2.0.0 for linux-x86_64 carries xyz as its SHA-256"},
        {manifest_with(
             "5", "release", "linux-x86_64",
             fmt::format(R"({{"type":"targz","path":"HTTPS://r.test/b","sha256":"{}","size":1}})",
                         kSha)),
         "error[VRP0112]: vorpa 2.0.0 for linux-x86_64 is listed at HTTPS://r.test/b, which is "
         "not HTTPS"},
        {signed_manifest(R"({"schemaVersion":"5","appId":"other","channels":{}})"),
         "error[VRP0112]: the release manifest is other's, not vorpa-cli's"},
        {signed_manifest(
             R"({"schemaVersion":"5","appId":"vorpa-cli","channels":{"release":{"latestVersion":"9.9.9"}}})"),
         "error[VRP0112]: the release manifest names 9.9.9 as the latest release version and does "
         "not list it"},
        {signed_manifest(R"({"schemaVersion":"5","appId":"vorpa-cli"})"),
         "error[VRP0112]: the release manifest cannot be read: missing field `channels` at line 1 "
         "column 41"},
    };
    // ASSERT stops at the first case that unexpectedly succeeded and names its expected error.
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result.has_value()) << c.error;
        EXPECT_EQ(c.result.error().text(), c.error);
    }
    // A latest version that is null, empty or absent is a success holding NothingPublished, not an
    // error.
    for (const char* latest : {R"("latestVersion":null)", R"("latestVersion":"")", ""}) {
        auto result = signed_manifest(fmt::format(
            R"({{"schemaVersion":"5","appId":"vorpa-cli","channels":{{"release":{{{}}}}}}})",
            latest));
        ASSERT_TRUE(result.has_value()) << latest;
        EXPECT_TRUE(std::holds_alternative<NothingPublished>(*result)) << latest;
    }
}

}  // namespace
}  // namespace vorpa::selfupdate
