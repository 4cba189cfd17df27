#pragma once

#include <expected>
#include <string_view>

#include "codegen/core/generate_request.h"
#include "platform/json/reader.h"

// A generate request read back from the JSON text that GenerateRequest::write_json writes, as
// a generator plug-in receives it. Reading is strict: every key present, no other key, the
// protocol version this tool writes.
namespace vorpa::codegen {

// The parts that a GenerateRequest only lends, owned.
struct GenerateRequestParts {
    ProgramInfo program;
    Boundary boundary;
    GeneratedFiles program_files;
    distribution::RuntimeInfo runtime;
    TextMap options;
    ExternTypeMap extern_types;
    assurance::AssuranceDocument assurance;

    // A request that lends these parts; valid while they live.
    GenerateRequest request() const;
};

// The first problem names the request's member it lies in ("program: missing field
// `name`") and, as every JSON reading error, the place where reading stopped.
std::expected<GenerateRequestParts, platform::json::ReadError> read_generate_request(
    std::string_view text);

}  // namespace vorpa::codegen
