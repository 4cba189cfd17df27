#pragma once

#include <expected>
#include <string>

#include "config/build_settings.h"
#include "platform/json/writer.h"

namespace vorpa::config {

// The JSON objects of the configuration records: every member in declaration order, under
// the configuration file's key names, null for an absent value. Build keys hash these
// texts, so the same settings always give the same bytes; the order of the file leaves no
// trace. A caller that embeds one as a member writes the member name first.
void write_json(platform::json::Writer& writer, const LeanOptions& options);
void write_json(platform::json::Writer& writer, const RustOptions& options);
void write_json(platform::json::Writer& writer, const Attribute& attribute);
void write_json(platform::json::Writer& writer, const AssurancePolicy& policy);

// The compact JSON of the build settings {"lean", "rust", "assurance"}: the configuration
// text of the Rust output's build key. Fails only on a path that is not UTF-8.
std::expected<std::string, platform::json::WriteError> configuration_document(
    const BuildSettings& settings);

}  // namespace vorpa::config
