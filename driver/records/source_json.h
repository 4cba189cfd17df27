#pragma once

#include <optional>

#include "driver/records/source.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

// The JSON form of a declaration's source, as records sent to plug-ins carry it:
// {"location": {"package", "origin", "path"}, "range": {"start", "end"} or null}, the origin
// being "root", "toolchain", {"path": {"dir"}} or {"git": {"url", "rev"}}.
namespace vorpa::driver {

void write_json(platform::json::Writer& writer, const DeclSource& source);
// An absent source as null.
void write_json(platform::json::Writer& writer, const std::optional<DeclSource>& source);

// A source, or nothing for null.
platform::json::ReadResult<std::optional<DeclSource>> read_optional_decl_source(
    platform::json::Reader& reader);

}  // namespace vorpa::driver
