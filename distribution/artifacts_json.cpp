/*
 * Reads an artifact map from JSON by nesting a record reader for each target inside a map reader,
 * with every record read against one fixed two-field shape.
 */
#include "distribution/artifacts_json.h"

#include "platform/json/record.h"

namespace vorpa::distribution {
namespace {

constexpr platform::json::Field kArtifactFields[] = {{"url"}, {"sha256"}};
constexpr platform::json::RecordShape kArtifactShape{"Artifact", kArtifactFields, false};

}  // namespace

platform::json::ReadResult<void> read_artifacts(platform::json::Reader& reader,
                                                ArtifactMap& artifacts) {
    return platform::json::read_map_into(reader, artifacts, [&](Artifact& artifact) {
        // The field index follows the order of kArtifactFields: index 0 stores into url, and any
        // other index stores into sha256.
        return platform::json::read_record(reader, kArtifactShape, [&](std::size_t field) {
            return platform::json::store(reader.read_string(),
                                         field == 0 ? artifact.url : artifact.sha256);
        });
    });
}

}  // namespace vorpa::distribution
