#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "distribution/https_client.h"
#include "error/error.h"
#include "selfupdate/release_records.h"

namespace vorpa::selfupdate {

// Fetches one file of the release registry: its bytes, or nothing when it is not there.
using ReleaseFetcher =
    std::function<error::Result<std::optional<std::string>>(std::string_view url)>;

// The release that a trusted manifest names for this platform.
struct ResolvedRelease {
    std::string version;  // as the manifest writes it
    std::string archive_url;
    std::string sha256;  // 64 lowercase hexadecimal digits
    std::uint64_t size = 0;
    bool zip = false;  // else tar.gz
};

// The channel names no latest version yet.
struct NothingPublished {};

// What the trust decision checks the signature file against.
struct TrustAnchors {
    const std::vector<std::string>& root_keys;
    std::string_view environment;
};

// A GET through `client` that asks caches not to answer from a stored copy; status 404 is
// nothing, other failures are UpdateUnavailable.
error::Result<std::optional<std::string>> fetch_release_file(
    const distribution::HttpsClient& client, std::string_view url);

// Fetches the manifest and its ".sig" file, trusts the manifest only when every certificate
// in the signature file is countersigned by two of the roots and one of them authorizes the
// key that signed the manifest, and picks the platform's archive. `now` is in seconds since
// the Unix epoch.
error::Result<std::variant<NothingPublished, ResolvedRelease>> fetch_release_manifest(
    const ReleaseFetcher& fetch, std::string_view base_url, const TrustAnchors& anchors,
    std::string_view channel, std::string_view platform, std::uint64_t now);

bool root_signs_certificate(std::string_view root_key, const CertificateEntry& entry);

// How many roots, by position, verify at least one of the entry's root signatures.
std::size_t count_signing_roots(const std::vector<std::string>& root_keys,
                                const CertificateEntry& entry);

const Installer* find_installer_of_kind(const std::vector<Installer>& installers, bool zip);

}  // namespace vorpa::selfupdate
