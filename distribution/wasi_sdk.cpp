/*
 * Finds a wasi-sdk directory: an explicit option first, then WASI_SDK_PATH, then a pinned release
 * in the cache. The pinned release is downloaded when its verified marker does not match. Its URL
 * is built from the version and platform constants here, and its digest comes from
 * builtin_wasi_sdk_sha256. An empty digest turns downloading off.
 */
#include "distribution/wasi_sdk.h"

#include <cstdlib>

#include <fmt/format.h>

#include "distribution/fetch_runtime.h"
#include "driver/paths.h"
#include "error/try.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace vorpa::distribution {
namespace {

// The wasi-sdk release, not the tool's version; the URL needs its major part as well.
constexpr std::string_view kVersion = "34.0";
constexpr std::string_view kPlatform = "x86_64-linux";

bool is_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

WasiSdkRelease pinned_wasi_sdk_release() {
    const std::string_view version = kVersion;
    // "34.0" gives major "34"; without a dot, find returns npos and substr keeps the whole string.
    const std::string_view major = version.substr(0, version.find('.'));
    return {std::string(version), std::string(kPlatform), std::string(builtin_wasi_sdk_sha256()),
            fmt::format("https://github.com/WebAssembly/wasi-sdk/releases/download/wasi-sdk-{}/"
                        "wasi-sdk-{}-{}.tar.gz",
                        major, version, kPlatform)};
}

std::filesystem::path wasi_sdk_clang(const std::filesystem::path& sdk) {
    return sdk / "bin" / "clang";
}

error::Result<std::filesystem::path> resolve_wasi_sdk(
    const HttpsClient& client, const std::optional<std::filesystem::path>& option) {
    std::optional<std::filesystem::path> candidate = option;
    if (!candidate) {
        // The environment variable is read only when no option was given, so the option wins.
        if (const char* path = std::getenv("WASI_SDK_PATH")) candidate = path;
    }
    if (candidate) {
        // A given directory is accepted when bin/clang is a regular file, and it is never
        // downloaded into.
        if (is_file(wasi_sdk_clang(*candidate))) return *candidate;
        return std::unexpected(error::DriverError::Environment{
            fmt::format("{} is not a wasi-sdk (no bin/clang)", driver::display(*candidate))});
    }
    VORPA_TRY_ASSIGN(root, driver::cache_root());
    const WasiSdkRelease release = pinned_wasi_sdk_release();
    const std::filesystem::path directory = root / "wasi-sdk" / release.version / release.platform;
    const auto marker = platform::read_file(directory / kVerifiedMarker);
    // An empty pinned digest never counts as a match, so no marker can vouch for an unpinned
    // release.
    if (marker && !release.sha256.empty() && platform::is_utf8(*marker) &&
        platform::trim_white_space(*marker) == release.sha256) {
        return directory;
    }
    if (release.sha256.empty()) {
        return std::unexpected(error::DriverError::Environment{fmt::format(
            "this vorpa pins no wasi-sdk release to download: pass --wasi-sdk DIR or set "
            "WASI_SDK_PATH to a wasi-sdk {}",
            release.version)});
    }
    // The download goes into the same directory whose marker was just checked.
    VORPA_TRY(fetch_runtime(client, release.url, release.sha256, directory));
    return directory;
}

}  // namespace vorpa::distribution
