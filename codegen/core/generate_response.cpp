/*
 * Reads a plug-in's standard output into a GenerateResponse as a single JSON document holding one
 * record with the fields files and errors.
 */
#include "codegen/core/generate_response.h"

#include "platform/json/record.h"

namespace vorpa::codegen {
namespace {

using platform::json::Reader;
using platform::json::ReadResult;

constexpr platform::json::Field kResponseFields[] = {{"files"}, {"errors"}};
constexpr platform::json::RecordShape kResponseShape{"GenerateResponse", kResponseFields, false};

}  // namespace

ReadResult<GenerateResponse> parse_generate_response(std::string_view bytes) {
    return platform::json::read_document<GenerateResponse>(
        bytes, [](Reader& reader, GenerateResponse& response) {
            // Field 0 fills the files map and field 1 the errors list, following kResponseFields.
            return platform::json::read_record(reader, kResponseShape, [&](std::size_t field) {
                // A path given twice keeps its later contents.
                return field == 0 ? platform::json::read_string_map(reader, response.files)
                                  : platform::json::read_string_list(reader, response.errors);
            });
        });
}

}  // namespace vorpa::codegen
