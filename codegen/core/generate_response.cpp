#include "codegen/core/generate_response.h"

#include "platform/json/record.h"

namespace vorpa::codegen {
namespace {

using platform::json::Reader;
using platform::json::ReadResult;

constexpr platform::json::Field kResponseFields[] = {{"files"}, {"errors"}};
constexpr platform::json::RecordShape kResponseShape{"GenerateResponse", kResponseFields, false};

// A path given twice keeps its later contents.
ReadResult<void> read_files(Reader& reader, GeneratedFiles& files) {
    return platform::json::read_map(reader, [&](std::string path) -> ReadResult<void> {
        auto contents = reader.read_string();
        if (!contents) return std::unexpected(contents.error());
        files.insert_or_assign(std::move(path), *std::move(contents));
        return {};
    });
}

ReadResult<void> read_errors(Reader& reader, std::vector<std::string>& errors) {
    return platform::json::read_list(reader, [&]() -> ReadResult<void> {
        auto message = reader.read_string();
        if (!message) return std::unexpected(message.error());
        errors.push_back(*std::move(message));
        return {};
    });
}

}  // namespace

ReadResult<GenerateResponse> parse_generate_response(std::string_view bytes) {
    Reader reader(bytes);
    GenerateResponse response;
    auto read = platform::json::read_record(reader, kResponseShape, [&](std::size_t field) {
        return field == 0 ? read_files(reader, response.files)
                          : read_errors(reader, response.errors);
    });
    if (!read) return std::unexpected(read.error());
    if (auto finished = reader.finish(); !finished) return std::unexpected(finished.error());
    return response;
}

}  // namespace vorpa::codegen
