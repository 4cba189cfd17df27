#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "distribution/https_client.h"
#include "distribution/runtime_manifest.h"
#include "error/error.h"

namespace vorpa::distribution {

// Where the runtime that generated outputs build against comes from.
struct Distribution {
    // A local distribution: its canonical absolute directory as text.
    struct Local {
        std::string dir;
        bool operator==(const Local&) const = default;
    };
    // The archives published for this release, from the runtime manifest.
    struct Release {
        ArtifactMap artifacts;
        bool operator==(const Release&) const = default;
    };

    std::variant<Local, Release> source;

    bool operator==(const Distribution&) const = default;
};

// The runtime that generators are told about.
struct RuntimeInfo {
    std::string version;  // always the tool's
    std::uint32_t abi_version = kRuntimeAbiVersion;
    Distribution distribution;

    bool operator==(const RuntimeInfo&) const = default;
};

// The target whose runtime a local distribution keeps in "wasm/" instead of "runtime/".
inline constexpr std::string_view kWasmTarget = "wasm32-wasip1";

// The local distribution in `runtime_dir` (its VERSION must name this release), or without
// one the release's archives from the runtime manifest, which a development build lacks.
error::Result<RuntimeInfo> resolve_runtime_distribution(
    const std::optional<std::filesystem::path>& runtime_dir);

// The directory that holds a target's runtime (with include/vorpa.h); a release
// distribution downloads it into the cache when it is not there yet.
error::Result<std::filesystem::path> locate_target_runtime(const HttpsClient& client,
                                                           const Distribution& distribution,
                                                           std::string_view target);

}  // namespace vorpa::distribution
