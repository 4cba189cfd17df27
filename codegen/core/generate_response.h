#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "codegen/core/generated_files.h"
#include "platform/json/reader.h"

namespace vorpa::codegen {

// What a generator plug-in answers on its standard output.
struct GenerateResponse {
    GeneratedFiles files;
    std::vector<std::string> errors;  // empty on success

    bool operator==(const GenerateResponse&) const = default;
};

// Reads a plug-in's whole standard output: one object with exactly the keys `files` and
// `errors` (in either order), or the array of their two values, with only whitespace around
// it. A path given twice in `files` keeps its later contents. Whether the response is
// acceptable (errors, no files) is the caller's decision.
platform::json::ReadResult<GenerateResponse> parse_generate_response(std::string_view bytes);

}  // namespace vorpa::codegen
