// libFuzzer target: any bytes read as a plug-in's response give a response or a reading error,
// never a crash (built with VORPA_FUZZ; see README). A response that reads writes back to one
// that reads the same, and every file key that publishing accepts stays inside the output
// directory and names the file it says.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "builds/publish.h"
#include "codegen/core/generate_response.h"
#include "platform/json/writer.h"

namespace {

std::string written(const vorpa::codegen::GenerateResponse& response) {
    std::string out;
    vorpa::platform::json::Writer writer(out);
    writer.begin_object();
    writer.key("files");
    writer.begin_object();
    for (const auto& [path, contents] : response.files) {
        writer.key(path);
        writer.string(contents);
    }
    writer.end_object();
    writer.key("errors");
    writer.begin_array();
    for (const auto& message : response.errors)
        writer.string(message);
    writer.end_array();
    writer.end_object();
    if (!writer.status()) std::abort();
    return out;
}

// What the path rule must never let through.
bool stays_inside(std::string_view key) {
    if (key.empty() || key.front() == '/') return false;
    for (const char c : key) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = key.find('/', start);
        const std::string_view part = key.substr(start, end - start);
        if (part.empty() || part == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto response = vorpa::codegen::parse_generate_response(bytes);
    if (!response) {
        if (response.error().text().empty()) std::abort();
        return 0;
    }
    const auto again = vorpa::codegen::parse_generate_response(written(*response));
    if (!again || *again != *response) std::abort();
    for (const auto& [key, contents] : response->files) {
        if (vorpa::builds::output_relative_path(key) && !stays_inside(key)) std::abort();
    }
    const bool accepted = vorpa::builds::check_generated_files(response->files).has_value();
    for (const auto& [key, contents] : response->files) {
        if (accepted && (!stays_inside(key) || contents.empty())) std::abort();
    }
    return 0;
}
