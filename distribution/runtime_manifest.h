#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"

namespace vorpa::distribution {

// One published runtime archive.
struct Artifact {
    std::string url;     // always "https://..."
    std::string sha256;  // 64 lowercase hexadecimal digits

    bool operator==(const Artifact&) const = default;
};

// Target name to archive, in byte order of the names.
using ArtifactMap = std::map<std::string, Artifact, std::less<>>;

// The runtime archives of this tool release, as compiled into the tool.
struct RuntimeManifest {
    std::string version;
    std::uint32_t abi_version = 0;
    ArtifactMap artifacts;

    bool operator==(const RuntimeManifest&) const = default;
};

// The C ABI version of the runtime this tool generates code for.
inline constexpr std::uint32_t kRuntimeAbiVersion = 2;

// The manifest text compiled into this tool ("null" in a development build); defined by the
// manifest library that the executable links.
std::string_view builtin_runtime_manifest();

// Reads and checks a manifest text; no manifest for "null" (a development build). Every
// failure is InvalidConfiguration.
error::Result<std::optional<RuntimeManifest>> read_runtime_manifest(std::string_view text);

// The same over the built-in text, read afresh on every call.
error::Result<std::optional<RuntimeManifest>> read_runtime_manifest();

// The archive of a target, compared byte for byte; RuntimeUnavailable when there is none.
error::Result<const Artifact*> runtime_artifact(const ArtifactMap& artifacts,
                                                std::string_view target);

// The names that are targets, in map order: every one but the Apple framework bundle.
std::vector<std::string_view> available_runtime_targets(const ArtifactMap& artifacts);

}  // namespace vorpa::distribution
