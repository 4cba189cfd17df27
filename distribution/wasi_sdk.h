#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "distribution/https_client.h"
#include "error/error.h"

// The wasi-sdk that links a TypeScript binding's program.wasm: one named by `--wasi-sdk` or
// WASI_SDK_PATH, else the release this build pins, downloaded and verified into the cache.
namespace vorpa::distribution {

// The pinned wasi-sdk release.
struct WasiSdkRelease {
    std::string version;   // "34.0"
    std::string platform;  // the archive's platform, "x86_64-linux" here
    std::string sha256;    // of the archive; empty when this build pins none
    std::string url;
};

// The release pinned for the host: its digest is the one compiled into the executable (see
// cmake/runtime_manifest.cmake).
WasiSdkRelease pinned_wasi_sdk_release();

// The SHA-256 of the pinned archive compiled into the executable, or "" (none pinned).
std::string_view builtin_wasi_sdk_sha256();

// The compiler inside a wasi-sdk directory: bin/clang (with the host's executable suffix).
std::filesystem::path wasi_sdk_clang(const std::filesystem::path& sdk);

// `--wasi-sdk` when given, else WASI_SDK_PATH when set (even empty), else the pinned release
// in the cache, fetched when its marker does not hold the pinned digest. A directory given
// without bin/clang is an Environment error; it is never replaced by the cache.
error::Result<std::filesystem::path> resolve_wasi_sdk(
    const HttpsClient& client, const std::optional<std::filesystem::path>& option);

}  // namespace vorpa::distribution
