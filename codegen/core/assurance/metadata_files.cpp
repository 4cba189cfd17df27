/*
 * Serializes the metadata records into whole JSON files. Each public function hands a lambda that
 * writes the root value to file_text, which runs it against a pretty-layout Writer over a fresh
 * string. Overloads of write, chosen by the element type, emit one object per record with its keys
 * in a fixed order, and write_list wraps any of them in an array. The optional helpers write the
 * key even when the value is absent, putting null in its place, so each object of a kind carries
 * the same members.
 */
#include "codegen/core/assurance/metadata_files.h"

#include "codegen/core/assurance/document_json.h"
#include "platform/json/writer.h"
#include "platform/panic.h"

namespace vorpa::codegen::assurance {

namespace {

using platform::json::Layout;
using platform::json::Writer;

void text(Writer& w, std::string_view key, std::string_view value) {
    w.key(key);
    w.string(value);
}

void optional_text(Writer& w, std::string_view key, const std::optional<std::string>& value) {
    w.key(key);
    if (value)
        w.string(*value);
    else
        w.null();
}

void optional_position(Writer& w, std::string_view key, const std::optional<Position>& value) {
    w.key(key);
    if (value)
        write_position(w, *value);
    else
        w.null();
}

void write(Writer& w, const NameInfo& name) {
    w.begin_object();
    text(w, "lean_name", name.lean_name);
    text(w, "kind", name.kind);
    text(w, "rust_path", name.rust_path);
    w.key("renamed");
    w.boolean(name.renamed);
    w.end_object();
}

void write(Writer& w, const ExternInfo& info) {
    w.begin_object();
    text(w, "declaration", info.declaration);
    text(w, "key", info.key);
    text(w, "resolution", info.resolution);
    text(w, "implementation", info.implementation);
    optional_text(w, "lean_type", info.lean_type);
    optional_text(w, "source", info.source);
    w.end_object();
}

void write(Writer& w, const SourceInfo& info) {
    w.begin_object();
    text(w, "lean_name", info.lean_name);
    text(w, "file", info.file);
    optional_position(w, "start", info.start);
    optional_position(w, "end", info.end);
    w.end_object();
}

void write(Writer& w, const ExportInfo& info) {
    w.begin_object();
    text(w, "lean_name", info.lean_name);
    text(w, "module", info.module);
    text(w, "rust_path", info.rust_path);
    text(w, "lean_type", info.lean_type);
    optional_text(w, "source", info.source);
    w.end_object();
}

// This overload lets write_list serve the manifest's module names, writing each one as a plain
// JSON string.
void write(Writer& w, const std::string& value) {
    w.string(value);
}

// Element cannot be deduced through the conversion from std::vector to std::span, so callers
// passing vectors name the span type explicitly, as the manifest does for modules and exports.
template <class Element>
void write_list(Writer& w, std::span<const Element> list) {
    w.begin_array();
    for (const Element& element : list)
        write(w, element);
    w.end_array();
}

// The versions and counters written with unsigned_integer come out as JSON numbers, not strings.
void write(Writer& w, const OutputManifest& manifest) {
    w.begin_object();
    text(w, "lean_version", manifest.lean_version);
    text(w, "lean_githash", manifest.lean_githash);
    w.key("bir_version");
    w.unsigned_integer(manifest.bir_version);
    text(w, "generator_version", manifest.generator_version);
    w.key("runtime_abi");
    w.unsigned_integer(manifest.runtime_abi);
    w.key("modules");
    write_list(w, std::span<const std::string>(manifest.modules));
    w.key("declarations");
    w.unsigned_integer(manifest.declarations);
    w.key("exports");
    write_list(w, std::span<const ExportInfo>(manifest.exports));
    w.end_object();
}

// The whole file: the writer's pretty layout ends the root value with its line feed.
template <class Write>
std::string file_text(Write&& write_root) {
    std::string out;
    Writer writer(out, Layout::Pretty);
    write_root(writer);
    // A failed write is treated as a program fault, not a recoverable error, so a caller either
    // receives the complete text or does not return at all.
    if (!writer.status()) panic("metadata serializes");
    return out;
}

}  // namespace

std::string metadata_json_names(std::span<const NameInfo> names) {
    return file_text([&](Writer& w) { write_list(w, names); });
}

std::string metadata_json_externs(std::span<const ExternInfo> externs) {
    return file_text([&](Writer& w) { write_list(w, externs); });
}

std::string metadata_json_sources(std::span<const SourceInfo> sources) {
    return file_text([&](Writer& w) { write_list(w, sources); });
}

std::string metadata_json_manifest(const OutputManifest& manifest) {
    return file_text([&](Writer& w) { write(w, manifest); });
}

}  // namespace vorpa::codegen::assurance
