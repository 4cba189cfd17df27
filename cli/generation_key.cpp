/*
 * Turns the inputs that decide one generated output into a JSON document, names generator choices
 * with labels that become part of it, and decides whether an output directory's stored build
 * record matches a key and is still current.
 */
#include "cli/generation_key.h"

#include <fmt/format.h>

#include "config/configuration_json.h"
#include "driver/build_record.h"
#include "driver/paths.h"
#include "platform/panic.h"
#include "vorpa/build_constants.h"

namespace vorpa::cli {
namespace {

// Writes JSON null for an absent value, so absence is never confused with any string.
void optional_string(platform::json::Writer& writer, const std::optional<std::string>& text) {
    if (text) {
        writer.string(*text);
    } else {
        writer.null();
    }
}

}  // namespace

std::string generation_key_document(const GenerationKeyInputs& inputs) {
    std::string text;
    platform::json::Writer writer(text);
    writer.begin_object();
    writer.key("language");
    writer.string(inputs.language);
    writer.key("generator");
    writer.string(inputs.generator);
    writer.key("options");
    writer.begin_object();
    for (const auto& [name, value] : inputs.options) {
        writer.key(name);
        writer.string(value);
    }
    writer.end_object();
    writer.key("extern_types");
    codegen::write_extern_types_json(writer, inputs.extern_types);
    writer.key("runtime");
    codegen::write_runtime_json(writer, inputs.runtime);
    writer.key("distribution_digest");
    optional_string(writer, inputs.distribution_digest);
    writer.key("lean");
    write_json(writer, inputs.lean);
    writer.key("assurance");
    write_json(writer, inputs.assurance);
    writer.key("wasi_sdk");
    optional_string(writer, inputs.wasi_sdk);
    writer.end_object();
    // A failed write is checked once, after the object is closed, and ends in panic rather than an
    // error result.
    if (!writer.status()) panic("key configuration serializes");
    return text;
}

std::string builtin_generator_label() {
    // The label carries the tool's version, so a new version changes the key document.
    return fmt::format("builtin {}", kVersion);
}

std::string plugin_generator_label(const std::filesystem::path& plugin, std::string_view sha256) {
    return fmt::format("plugin {} {}", driver::display(plugin), sha256);
}

bool output_is_up_to_date(const std::filesystem::path& output_dir,
                          const std::filesystem::path& project_root, std::string_view key) {
    const auto stored = driver::read_build_info(output_dir, project_root);
    // Short-circuits: the record must exist and hold exactly this key before build_is_current is
    // asked.
    return stored && stored->build_key == key && driver::build_is_current(output_dir, *stored);
}

}  // namespace vorpa::cli
