/*
 * Fetches a release manifest and its detached signature file, decides whether this build's root
 * keys vouch for it, and then picks this platform's archive. fetch_release_manifest fetches both
 * files and passes them to untrusted_reason. That function runs test_certificate on each
 * certificate in the envelope and verifies the manifest signature against a key those certificates
 * authorised. Only after that does resolve parse the manifest. Each refusal is a text wrapped as
 * an untrusted or unavailable error, while a channel with no latest version yields
 * NothingPublished.
 */
#include "selfupdate/release_manifest.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "error/try.h"
#include "selfupdate/signature.h"
#include "selfupdate/update_errors.h"

namespace vorpa::selfupdate {
namespace {

using error::DriverError;

constexpr std::string_view kAppId = "vorpa-cli";
constexpr std::string_view kSignatureFormat = "tarnwick-manifest-sig/1";
constexpr std::string_view kCertificateFormat = "tarnwick-release-key-cert/1";
// Only the part of schema_version before the first '.' is compared with this value.
constexpr std::string_view kSchemaMajor = "5";
// A certificate passes only when at least this many of the anchors' root keys sign it.
constexpr std::size_t kRequiredRoots = 2;

// A release key whose certificate passed every check: the id to match against the manifest
// signature, and the key text used to verify it.
struct AuthorisedKey {
    std::string key_id;
    std::string release_pubkey;
};

// Why the signature file does not vouch for the manifest, or the key that signed it.
std::optional<std::string> test_certificate(const CertificateEntry& entry,
                                            const TrustAnchors& anchors, std::uint64_t now,
                                            std::vector<AuthorisedKey>& authorised) {
    // Checks run in a fixed order and the first failure becomes the reason. The key is appended to
    // authorised only after every check passes.
    auto certificate = Certificate::deserialize(entry.certificate);
    if (!certificate) {
        return fmt::format("a release-key certificate cannot be read: {}",
                           certificate.error().text());
    }
    if (certificate->format != kCertificateFormat) {
        return fmt::format("a release-key certificate is of format {}, not {}", certificate->format,
                           kCertificateFormat);
    }
    const auto key = parse_public_key(certificate->release_pubkey);
    if (!key) return fmt::format("a key or signature cannot be read: {}", key.error());
    const std::string& id = certificate->key_id;
    if (id != key->key_id) {
        return fmt::format("a release-key certificate says its key is {} and carries key {}", id,
                           key->key_id);
    }
    // Roots verify their signatures over the raw certificate bytes in entry.certificate, not over
    // the parsed fields.
    if (const std::size_t roots = count_signing_roots(anchors.root_keys, entry);
        roots < kRequiredRoots) {
        return fmt::format(
            "the certificate of release key {} is signed by {} of this vorpa's roots; {} must "
            "sign",
            id, roots, kRequiredRoots);
    }
    if (certificate->environment != anchors.environment) {
        return fmt::format(
            "the certificate of release key {} is for the {} environment; this vorpa was built "
            "for {}",
            id, certificate->environment, anchors.environment);
    }
    // Both bounds are inclusive: a time equal to not_after or to issued_at is still accepted.
    if (now > certificate->not_after) {
        return fmt::format("the certificate of release key {} expired at {} (it is {})", id,
                           certificate->not_after, now);
    }
    if (certificate->issued_at > now) {
        return fmt::format("the certificate of release key {} is valid from {} (it is {})", id,
                           certificate->issued_at, now);
    }
    authorised.push_back({id, certificate->release_pubkey});
    return std::nullopt;
}

std::optional<std::string> untrusted_reason(std::string_view manifest,
                                            std::string_view signature_file,
                                            const TrustAnchors& anchors, std::uint64_t now) {
    const auto envelope = Envelope::deserialize(signature_file);
    if (!envelope) {
        return fmt::format("the signature file is not a manifest signature: {}",
                           envelope.error().text());
    }
    if (envelope->format != kSignatureFormat) {
        return fmt::format("the signature file is of format {}, not {}", envelope->format,
                           kSignatureFormat);
    }
    // With no certificates, nothing could be authorised, so the envelope is refused here with a
    // clearer reason.
    if (envelope->certificates.empty()) {
        return "the signature file carries no release-key certificate";
    }
    std::vector<AuthorisedKey> authorised;
    for (const CertificateEntry& entry : envelope->certificates) {
        // One failing certificate refuses the whole file, even when another certificate would
        // authorise the signer.
        if (auto reason = test_certificate(entry, anchors, now, authorised)) return reason;
    }
    const ManifestSignature& signature = envelope->manifest_signature;
    // The signer is found by key_id; if ids repeat, the first authorised entry is used.
    const auto signer = std::ranges::find(authorised, signature.key_id, &AuthorisedKey::key_id);
    if (signer == authorised.end()) {
        return fmt::format(
            "the manifest is signed by key {}, which no certificate in the signature file "
            "authorizes",
            signature.key_id);
    }
    // The signature is checked over the raw manifest bytes, before resolve parses any of them.
    const auto outcome = verify_signature(signer->release_pubkey, signature.signature, manifest);
    // Any outcome other than Unreadable or Mismatch counts as verified.
    if (const auto* unreadable = std::get_if<signature_outcome::Unreadable>(&outcome)) {
        return fmt::format("a key or signature cannot be read: {}", unreadable->message);
    }
    if (const auto* mismatch = std::get_if<signature_outcome::Mismatch>(&outcome)) {
        return fmt::format("the manifest's signature does not match the manifest: {}",
                           mismatch->message);
    }
    return std::nullopt;
}

// Requires exactly 64 hex characters of either case; a 63-character or 0x-prefixed digest is
// refused.
bool is_hex_digest(std::string_view digest) {
    return digest.size() == 64 &&
           digest.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// Lowers ASCII only, independent of locale, so the returned digest is always lower-case hex.
std::string lowered(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return result;
}

// Picks the platform's archive from the manifest that the signature vouched for.
error::Result<std::variant<NothingPublished, ResolvedRelease>> resolve(
    std::string_view manifest_bytes, std::string_view channel_name, std::string_view platform) {
    const auto manifest = Manifest::deserialize(manifest_bytes);
    if (!manifest) {
        return std::unexpected(untrusted(
            fmt::format("the release manifest cannot be read: {}", manifest.error().text())));
    }
    const std::string_view schema = manifest->schema_version;
    // "5.2" compares "5" and passes, "50.1" compares "50" and fails, and "5" with no dot compares
    // the whole text.
    if (schema.substr(0, schema.find('.')) != kSchemaMajor) {
        return std::unexpected(untrusted(
            fmt::format("the release manifest is of schema {}; this vorpa reads schema {}", schema,
                        kSchemaMajor)));
    }
    if (manifest->app_id != kAppId) {
        return std::unexpected(untrusted(
            fmt::format("the release manifest is {}'s, not {}'s", manifest->app_id, kAppId)));
    }
    const auto channel = manifest->channels.find(std::string(channel_name));
    if (channel == manifest->channels.end()) {
        return std::unexpected(
            untrusted(fmt::format("the release manifest has no {} channel", channel_name)));
    }
    const std::optional<std::string>& latest = channel->second.latest_version;
    // An absent or empty latest version means nothing is published yet, which is not an error.
    if (!latest || latest->empty()) return NothingPublished{};
    const auto version = channel->second.versions.find(*latest);
    if (version == channel->second.versions.end()) {
        return std::unexpected(untrusted(fmt::format(
            "the release manifest names {} as the latest {} version and does not list it", *latest,
            channel_name)));
    }
    const auto& platforms = version->second.platforms;
    const auto build = platforms.find(std::string(platform));
    if (build == platforms.end()) {
        // The message lists the published platforms in the order the platforms map iterates.
        std::vector<std::string_view> published;
        for (const auto& [key, ignored] : platforms)
            published.push_back(key);
        return std::unexpected(
            unavailable(fmt::format("vorpa {} is not published for {} (it is for {})", *latest,
                                    platform, fmt::join(published, ", "))));
    }
    // A platform starting with "windows-" needs a zip installer; every other platform needs a
    // targz one.
    const bool zip = platform.starts_with("windows-");
    const Installer* installer = find_installer_of_kind(build->second.installers, zip);
    if (installer == nullptr) {
        return std::unexpected(
            unavailable(fmt::format("vorpa {} for {} is published without a {} archive", *latest,
                                    platform, zip ? ".zip" : ".tar.gz")));
    }
    if (!is_hex_digest(installer->sha256)) {
        return std::unexpected(untrusted(fmt::format("vorpa {} for {} carries {} as its SHA-256",
                                                     *latest, platform, installer->sha256)));
    }
    if (!installer->path.starts_with("https://")) {
        return std::unexpected(
            untrusted(fmt::format("vorpa {} for {} is listed at {}, which is not HTTPS", *latest,
                                  platform, installer->path)));
    }
    // The digest is lowered so that callers compare against one case.
    return ResolvedRelease{*latest, installer->path, lowered(installer->sha256), installer->size,
                           zip};
}

}  // namespace

// A 404 means the file is absent and gives an empty optional; any other failure is an unavailable
// error carrying the failure's text.
error::Result<std::optional<std::string>> fetch_release_file(
    const distribution::HttpsClient& client, std::string_view url) {
    auto body = client.get_fresh(url);
    if (body) return std::optional<std::string>(*std::move(body));
    if (body.error().status == 404) return std::optional<std::string>();
    return std::unexpected(
        unavailable(fmt::format("cannot download {}: {}", url, body.error().text)));
}

error::Result<std::variant<NothingPublished, ResolvedRelease>> fetch_release_manifest(
    const ReleaseFetcher& fetch, std::string_view base_url, const TrustAnchors& anchors,
    std::string_view channel, std::string_view platform, std::uint64_t now) {
    std::string_view trimmed = base_url;
    while (trimmed.ends_with('/'))
        trimmed.remove_suffix(1);
    const std::string manifest_url = fmt::format("{}/{}/manifest", trimmed, kAppId);
    const std::string signature_url = manifest_url + ".sig";

    // A missing manifest means nothing is released yet (unavailable). A missing signature, checked
    // next, makes the manifest untrusted.
    VORPA_TRY_ASSIGN(manifest, fetch(manifest_url));
    if (!manifest) {
        return std::unexpected(
            unavailable(fmt::format("no vorpa release is published at {} yet", base_url)));
    }
    VORPA_TRY_ASSIGN(signature_file, fetch(signature_url));
    if (!signature_file) {
        return std::unexpected(untrusted(fmt::format(
            "{} is published without a signature ({} is missing), so nothing in it is trusted",
            manifest_url, signature_url)));
    }
    if (auto reason = untrusted_reason(*manifest, *signature_file, anchors, now)) {
        return std::unexpected(untrusted(fmt::format(
            "{} is not a release manifest this vorpa trusts: {}", manifest_url, *reason)));
    }
    // Parsing and platform selection happen only after the signature and certificates have been
    // accepted.
    return resolve(*manifest, channel, platform);
}

// A root signs the certificate when any one of the entry's root signatures verifies under that
// root key over the raw certificate bytes.
bool root_signs_certificate(std::string_view root_key, const CertificateEntry& entry) {
    return std::ranges::any_of(entry.root_signatures, [&](const RootSignature& root) {
        return std::holds_alternative<signature_outcome::Verified>(
            verify_signature(root_key, root.signature, entry.certificate));
    });
}

std::size_t count_signing_roots(const std::vector<std::string>& root_keys,
                                const CertificateEntry& entry) {
    // Each root key counts at most once, however many matching signatures it has. A key listed
    // twice in root_keys would count twice, but release_line_defect refuses that in the baked
    // line.
    return static_cast<std::size_t>(std::ranges::count_if(
        root_keys, [&](const std::string& root) { return root_signs_certificate(root, entry); }));
}

// Matches Installer::type exactly against "zip" or "targz" and returns the first match, or null
// when there is none.
const Installer* find_installer_of_kind(const std::vector<Installer>& installers, bool zip) {
    const std::string_view kind = zip ? "zip" : "targz";
    const auto found = std::ranges::find(installers, kind, &Installer::type);
    return found != installers.end() ? &*found : nullptr;
}

}  // namespace vorpa::selfupdate
