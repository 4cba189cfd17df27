/*
 * Turns the build settings into one compact JSON document whose bytes serve as the configuration
 * text of the Rust build key. Each record writer emits its members in a fixed order under the
 * configuration file's key names. Lists, string maps, attribute lists and optional values go
 * through small helpers, and an absent value is written as null. configuration_document wraps the
 * three tables in one object and checks the writer's status once, at the end, returning the text
 * only when every value, paths included, could be written.
 */
#include "config/configuration_json.h"
#include "error/try.h"

namespace vorpa::config {
namespace {

using platform::json::Writer;

// Templated so that any range of std::string can be written, such as the list fields and the
// fields read as string sets; the array keeps the range's own iteration order.
template <class Strings>
void write_strings(Writer& writer, const Strings& strings) {
    writer.begin_array();
    for (const std::string& text : strings) writer.string(text);
    writer.end_array();
}

void write_attributes(Writer& writer, const std::vector<Attribute>& attributes) {
    writer.begin_array();
    for (const Attribute& attribute : attributes) write_json(writer, attribute);
    writer.end_array();
}

// std::map iterates its keys in sorted order, so the object's members come out sorted by key
// whatever order the file gave them in, which keeps the bytes stable for the build key's hash.
void write_string_map(Writer& writer, const std::map<std::string, std::string>& map) {
    writer.begin_object();
    for (const auto& [key, value] : map) {
        writer.key(key);
        writer.string(value);
    }
    writer.end_object();
}

// Writes the value through the caller's lambda when present and JSON null otherwise, so every key
// always appears and an absent setting never looks like a present one.
template <class T, class WriteValue>
void write_optional(Writer& writer, const std::optional<T>& value, WriteValue write_value) {
    if (value) {
        write_value(*value);
    } else {
        writer.null();
    }
}

void write_optional_string(Writer& writer, const std::optional<std::string>& text) {
    write_optional(writer, text, [&](const std::string& t) { writer.string(t); });
}

// A path goes through writer.path, which is where a path that is not UTF-8 fails; that failure
// surfaces through the writer's status checked in configuration_document.
void write_optional_path(Writer& writer, const std::optional<std::filesystem::path>& path) {
    write_optional(writer, path, [&](const std::filesystem::path& p) { writer.path(p); });
}

void write_optional_count(Writer& writer, const std::optional<std::uint64_t>& count) {
    write_optional(writer, count, [&](std::uint64_t n) { writer.unsigned_integer(n); });
}

}  // namespace

// Keys follow LeanOptions' declaration order and match the keys lean_options_record reads; a field
// added to LeanOptions must be written here too, or two settings that differ only in it would give
// the same text.
void write_json(Writer& writer, const LeanOptions& options) {
    writer.begin_object();
    writer.key("root-modules");
    write_strings(writer, options.root_modules);
    writer.key("exports");
    write_strings(writer, options.exports);
    writer.key("export-modules");
    write_strings(writer, options.export_modules);
    writer.key("assurance-modules");
    write_strings(writer, options.assurance_modules);
    writer.key("name");
    write_optional_string(writer, options.name);
    writer.key("deny-sorry");
    writer.boolean(options.deny_sorry);
    writer.key("deny-axioms");
    writer.boolean(options.deny_axioms);
    writer.key("deny-unsafe");
    writer.boolean(options.deny_unsafe);
    writer.key("hermetic-worker-cache");
    writer.boolean(options.hermetic_worker_cache);
    writer.key("hermetic");
    writer.boolean(options.hermetic);
    writer.key("worker-timeout");
    write_optional_count(writer, options.worker_timeout);
    writer.key("worker-cpu-limit");
    write_optional_count(writer, options.worker_cpu_limit);
    writer.key("worker-memory-limit");
    write_optional_count(writer, options.worker_memory_limit);
    writer.key("install-toolchain");
    writer.boolean(options.install_toolchain);
    writer.key("toolchain-dir");
    write_optional_path(writer, options.toolchain_dir);
    writer.key("lean-options");
    write_string_map(writer, options.lean_options);
    writer.key("max-errors");
    // Written as a plain number even when 0, the value that means every diagnostic is reported.
    writer.unsigned_integer(options.max_errors);
    writer.end_object();
}

void write_json(Writer& writer, const RustOptions& options) {
    writer.begin_object();
    writer.key("mode");
    // The same word that read_mode accepts when loading, so a mode written here reads back as the
    // same mode.
    writer.string(mode_word(options.mode));
    writer.key("rust-externs");
    write_string_map(writer, options.rust_externs);
    writer.key("extern-types");
    write_string_map(writer, options.extern_types);
    writer.key("type-attributes");
    write_attributes(writer, options.type_attributes);
    writer.key("struct-attributes");
    write_attributes(writer, options.struct_attributes);
    writer.key("enum-attributes");
    write_attributes(writer, options.enum_attributes);
    writer.key("field-attributes");
    write_attributes(writer, options.field_attributes);
    writer.key("skip-debug");
    write_strings(writer, options.skip_debug);
    writer.key("disable-comments");
    write_strings(writer, options.disable_comments);
    writer.key("embed-sources");
    writer.boolean(options.embed_sources);
    writer.key("facade-namespace");
    write_optional_string(writer, options.facade_namespace);
    writer.key("out-dir");
    write_optional_path(writer, options.out_dir);
    writer.key("emit-rerun-if-changed");
    // The only optional bool, so it gets its own lambda instead of a named helper; absent becomes
    // null, distinct from false.
    write_optional(writer, options.emit_rerun_if_changed, [&](bool b) { writer.boolean(b); });
    writer.end_object();
}

void write_json(Writer& writer, const Attribute& attribute) {
    writer.begin_object();
    writer.key("path");
    writer.string(attribute.path);
    writer.key("attribute");
    writer.string(attribute.attribute);
    writer.end_object();
}

void write_json(Writer& writer, const AssurancePolicy& policy) {
    writer.begin_object();
    writer.key("require-claims");
    write_strings(writer, policy.require_claims);
    writer.key("forbid-assumptions");
    write_strings(writer, policy.forbid_assumptions);
    writer.end_object();
}

// The three members always appear in the order "lean", "rust", "assurance", each holding one
// record's object.
std::expected<std::string, platform::json::WriteError> configuration_document(
    const BuildSettings& settings) {
    std::string text;
    Writer writer(text);
    writer.begin_object();
    writer.key("lean");
    write_json(writer, settings.lean);
    writer.key("rust");
    write_json(writer, settings.rust);
    writer.key("assurance");
    write_json(writer, settings.assurance);
    writer.end_object();
    // Returns the writer's error, for example from a toolchain-dir or out-dir that is not UTF-8,
    // so a partly written text is never handed out.
    VORPA_TRY(writer.status());
    return text;
}

}  // namespace vorpa::config
