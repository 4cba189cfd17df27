#include "codegen/core/generate_response.h"

#include "platform/json/record.h"

namespace vorpa::codegen {
namespace {

using platform::json::Kind;
using platform::json::Reader;
using platform::json::ReadResult;

constexpr platform::json::Field kResponseFields[] = {{"files"}, {"errors"}};
constexpr platform::json::RecordShape kResponseShape{"GenerateResponse", kResponseFields, false};

ReadResult<void> read_files(Reader& reader, GeneratedFiles& files) {
    const auto kind = reader.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::Object) return std::unexpected(reader.invalid_type("a map"));
    if (auto begun = reader.begin_object(); !begun) return begun;
    while (true) {
        auto path = reader.next_key();
        if (!path) return std::unexpected(path.error());
        if (!*path) return {};
        auto contents = reader.read_string();
        if (!contents) return std::unexpected(contents.error());
        files.insert_or_assign(**std::move(path), *std::move(contents));
    }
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
