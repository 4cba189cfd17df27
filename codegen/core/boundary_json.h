#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "codegen/core/boundary.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

// The JSON form of the Boundary, as generator plug-ins receive it: compact, members in record
// order, an absent optional as null. Unit variants are strings, the others objects of one key.
namespace vorpa::codegen {

void write_json(platform::json::Writer& writer, const wire::Type& type);
void write_json(platform::json::Writer& writer, const wire::Returns& returns);
void write_json(platform::json::Writer& writer, const wire::TypeTable& table);
void write_json(platform::json::Writer& writer, const Boundary& boundary);

// The compact text of a Boundary.
std::string boundary_json(const Boundary& boundary);

platform::json::ReadResult<wire::Type> read_wire_type(platform::json::Reader& reader);
platform::json::ReadResult<wire::Returns> read_wire_returns(platform::json::Reader& reader);
platform::json::ReadResult<wire::TypeTable> read_type_table(platform::json::Reader& reader);
platform::json::ReadResult<Boundary> read_boundary(platform::json::Reader& reader);

// A whole document holding one Boundary.
std::expected<Boundary, platform::json::ReadError> boundary_from_json(std::string_view text);

}  // namespace vorpa::codegen
