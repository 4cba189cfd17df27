/*
 * Decides where the runtime comes from and finds a target's runtime directory in that source.
 * resolve_runtime_distribution picks a local distribution when a directory is given, and requires
 * its VERSION file to name this release. Otherwise it reads the built-in runtime manifest, which a
 * development build lacks. locate_target_runtime then dispatches on the chosen source: a local
 * directory is only probed for include/vorpa.h, while a release goes through the download cache.
 */
#include "distribution/runtime_distribution.h"

#include <fmt/format.h>

#include "distribution/runtime_cache.h"
#include "driver/paths.h"
#include "error/try.h"
#include "platform/fs.h"
#include "platform/overloaded.h"
#include "platform/text.h"
#include "vorpa/build_constants.h"

namespace vorpa::distribution {
namespace {

error::Result<Distribution> local_distribution(const std::filesystem::path& runtime_dir) {
    using driver::display;
    // Canonicalized so that Local::dir is absolute with symlinks resolved, while error messages
    // still name the path the user passed.
    const auto canonical = driver::canonicalize(runtime_dir);
    if (!canonical) {
        return std::unexpected(error::DriverError::io(
            fmt::format("cannot resolve the runtime distribution {}", display(runtime_dir)),
            canonical.error()));
    }
    const std::string dir = display(*canonical);
    const std::filesystem::path version_file = *canonical / "VERSION";
    const auto version = platform::read_file(version_file, platform::kMaxSmallFileSize);
    // A missing, unreadable, oversized or non-UTF-8 VERSION file all report the directory as not a
    // distribution; only the cause text differs.
    if (!version || !platform::is_utf8(*version)) {
        // Invalid UTF-8 comes with no error code, so its cause is spelled out here.
        const std::string cause = version ? std::string("stream did not contain valid UTF-8")
                                          : error::IoCause{version.error(), {}}.text();
        return std::unexpected(error::DriverError::RuntimeUnavailable{
            fmt::format("{} is not a vorpa distribution (cannot read {}: {})", dir,
                        display(version_file), cause)});
    }
    // A VERSION file holding the release followed by a newline matches kVersion once trimmed.
    const std::string_view named = platform::trim_white_space(*version);
    if (named != kVersion) {
        return std::unexpected(error::DriverError::RuntimeUnavailable{
            fmt::format("{} is a distribution of vorpa {}, not {}", dir, named, kVersion)});
    }
    return Distribution{Distribution::Local{dir}};
}

error::Result<Distribution> release_distribution() {
    VORPA_TRY_ASSIGN(manifest, read_runtime_manifest());
    // An empty optional means the built-in text was "null"; a malformed manifest has already
    // failed above with InvalidConfiguration.
    if (!manifest) {
        return std::unexpected(error::DriverError::RuntimeUnavailable{
            "this vorpa is a development build, which knows no runtime release: pass "
            "--runtime-dir with a local distribution (built by `vorpa-dist local`)"});
    }
    return Distribution{Distribution::Release{std::move((manifest)->artifacts)}};
}

}  // namespace

error::Result<RuntimeInfo> resolve_runtime_distribution(
    const std::optional<std::filesystem::path>& runtime_dir) {
    // A local distribution overrides even a release build's manifest, which is not read then.
    VORPA_TRY_ASSIGN(distribution,
                     runtime_dir ? local_distribution(*runtime_dir) : release_distribution());
    return RuntimeInfo{std::string(kVersion), kRuntimeAbiVersion, std::move(distribution)};
}

error::Result<std::filesystem::path> locate_target_runtime(const HttpsClient& client,
                                                           const Distribution& distribution,
                                                           std::string_view target) {
    return std::visit(
        Overloaded{
            [&](const Distribution::Local& local) -> error::Result<std::filesystem::path> {
                // Every native target shares runtime/.
                const std::filesystem::path candidate =
                    std::filesystem::path(local.dir) / (target == kWasmTarget ? "wasm" : "runtime");
                // A failure of the probe itself counts the same as a missing header.
                std::error_code ignored;
                if (std::filesystem::is_regular_file(candidate / "include" / "vorpa.h", ignored)) {
                    return candidate;
                }
                return std::unexpected(error::DriverError::RuntimeUnavailable{
                    fmt::format("the local distribution {} has no runtime for {} (expected {})",
                                local.dir, target, driver::display(candidate))});
            },
            [&](const Distribution::Release& release) {
                // This branch may download, and it is the only one that uses the client.
                return ensure_cached_runtime(client, release.artifacts, target);
            },
        },
        distribution.source);
}

}  // namespace vorpa::distribution
