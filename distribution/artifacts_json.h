#pragma once

#include "distribution/runtime_manifest.h"
#include "platform/json/reader.h"

namespace vorpa::distribution {

// Reads the JSON object of an artifact map, as runtime manifests and generate requests carry
// it: target to {"url", "sha256"}. A target named twice keeps its later entry.
platform::json::ReadResult<void> read_artifacts(platform::json::Reader& reader,
                                                ArtifactMap& artifacts);

}  // namespace vorpa::distribution
