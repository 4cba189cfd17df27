/*
 * Parses and validates the runtime manifest JSON compiled into the tool, and looks targets up in
 * its artifact map. read_runtime_manifest reads the record with the JSON reader, then checks the
 * version, the ABI and every artifact's digest and URL. It stops at the first problem with
 * InvalidConfiguration. runtime_artifact and available_runtime_targets then work on the validated
 * map that callers keep, for example in a Release distribution.
 */
#include "distribution/runtime_manifest.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "distribution/artifacts_json.h"
#include "platform/json/record.h"
#include "platform/text.h"
#include "vorpa/build_constants.h"

namespace vorpa::distribution {
namespace {

using platform::json::Field;
using platform::json::Reader;
using platform::json::ReadResult;
using platform::json::RecordShape;
using platform::json::store;

// The indices 0, 1 and 2 here are the cases of parse_manifest's switch, so this order must match
// it.
constexpr Field kManifestFields[] = {{"version"}, {"abi_version"}, {"artifacts"}};
constexpr RecordShape kManifestShape{"Manifest", kManifestFields, false};

// Packaged for Apple platforms as a whole; not a target of its own.
constexpr std::string_view kFrameworkBundle = "xcframework";

ReadResult<RuntimeManifest> parse_manifest(std::string_view text) {
    return platform::json::read_document<RuntimeManifest>(
        text, [](Reader& reader, RuntimeManifest& manifest) {
            return platform::json::read_record(reader, kManifestShape, [&](std::size_t field) {
                switch (field) {
                    case 0:
                        return store(reader.read_string(), manifest.version);
                    case 1:
                        return store(reader.read_u32(), manifest.abi_version);
                    default:
                        // Index 2, "artifacts", which read_artifacts reads into the map.
                        return read_artifacts(reader, manifest.artifacts);
                }
            });
        });
}

bool is_sha256_text(std::string_view digest) {
    // Only lowercase hex passes: uppercase letters, or 63 or 65 characters, fail.
    return digest.size() == 64 && digest.find_first_not_of("0123456789abcdef") == std::string::npos;
}

error::DriverError invalid(std::string message) {
    return error::DriverError::InvalidConfiguration{std::move(message)};
}

}  // namespace

error::Result<std::optional<RuntimeManifest>> read_runtime_manifest(std::string_view text) {
    // Whitespace around "null" is allowed, so "null\n" also means a development build; any other
    // text is parsed as JSON.
    if (platform::trim_white_space(text) == "null") return std::nullopt;
    auto manifest = parse_manifest(text);
    if (!manifest) {
        return std::unexpected(
            invalid(fmt::format("the runtime manifest is malformed: {}", manifest.error().text())));
    }
    // The checks run in order: version, then ABI, then each artifact in name order. The error
    // therefore names the first failing target in that order.
    if (manifest->version != kVersion) {
        return std::unexpected(invalid(fmt::format("the runtime manifest is for vorpa {}, not {}",
                                                   manifest->version, kVersion)));
    }
    if (manifest->abi_version != kRuntimeAbiVersion) {
        return std::unexpected(invalid(fmt::format("the runtime manifest is for C ABI {}, not {}",
                                                   manifest->abi_version, kRuntimeAbiVersion)));
    }
    for (const auto& [target, artifact] : manifest->artifacts) {
        if (!is_sha256_text(artifact.sha256)) {
            return std::unexpected(
                invalid(fmt::format("the runtime manifest's digest of {} is not SHA-256", target)));
        }
        if (!artifact.url.starts_with("https://")) {
            return std::unexpected(
                invalid(fmt::format("the runtime manifest's URL of {} is not HTTPS", target)));
        }
    }
    return std::optional<RuntimeManifest>(*std::move(manifest));
}

error::Result<std::optional<RuntimeManifest>> read_runtime_manifest() {
    return read_runtime_manifest(builtin_runtime_manifest());
}

error::Result<const Artifact*> runtime_artifact(const ArtifactMap& artifacts,
                                                std::string_view target) {
    // std::less<> lets find take the string_view directly, with no std::string built for the
    // lookup.
    if (const auto found = artifacts.find(target); found != artifacts.end()) return &found->second;
    return std::unexpected(error::DriverError::RuntimeUnavailable{
        fmt::format("vorpa {} has no runtime for {} (available: {})", kVersion, target,
                    fmt::join(available_runtime_targets(artifacts), ", "))});
}

std::vector<std::string_view> available_runtime_targets(const ArtifactMap& artifacts) {
    std::vector<std::string_view> targets;
    for (const auto& [name, artifact] : artifacts) {
        // The framework bundle stays in the map, so runtime_artifact still finds it by name; only
        // this list, used in messages, leaves it out.
        if (name != kFrameworkBundle) targets.push_back(name);
    }
    return targets;
}

}  // namespace vorpa::distribution
