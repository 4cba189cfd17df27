/*
 * Serialises a GenerateRequest as compact JSON through a platform Writer, one helper per nested
 * object or array. write_json opens the top object and writes the protocol version first, then
 * program, boundary, program files, runtime, options, extern types and assurance. It hands
 * boundary and assurance to their own writers. The runtime and extern-types writers are public, so
 * the same objects can be embedded elsewhere. Failures are not checked after each call; the
 * writer's status is read once at the end.
 */
#include "codegen/core/generate_request.h"

#include "codegen/core/assurance/document_json.h"
#include "codegen/core/boundary_json.h"

namespace vorpa::codegen {
namespace {

using platform::json::Writer;

void write_texts(Writer& writer, const std::vector<std::string>& texts) {
    writer.begin_array();
    for (const auto& text : texts)
        writer.string(text);
    writer.end_array();
}

// Keys come out in the map's own iteration order, which for the TextMap in use is ascending byte
// order.
template <class Map>
void write_text_map(Writer& writer, const Map& map) {
    writer.begin_object();
    for (const auto& [key, text] : map) {
        writer.key(key);
        writer.string(text);
    }
    writer.end_object();
}

void write_program(Writer& writer, const ProgramInfo& program) {
    writer.begin_object();
    writer.key("name");
    writer.string(program.name);
    writer.key("lean_version");
    writer.string(program.lean_version);
    writer.key("lean_githash");
    writer.string(program.lean_githash);
    writer.key("bir_version");
    writer.unsigned_integer(program.bir_version);
    writer.key("root_modules");
    write_texts(writer, program.root_modules);
    writer.end_object();
}

// Writes an object with exactly one key for the source variant: {"local":{"dir":…}} or
// {"release":{"artifacts":{target:{"url","sha256"}}}}. These are the two variant names the reader
// accepts.
void write_distribution(Writer& writer, const distribution::Distribution& distribution) {
    writer.begin_object();
    if (const auto* local = std::get_if<distribution::Distribution::Local>(&distribution.source)) {
        writer.key("local");
        writer.begin_object();
        writer.key("dir");
        writer.string(local->dir);
        writer.end_object();
    } else {
        // Whatever is not Local is taken to be a Release.
        const auto& release = std::get<distribution::Distribution::Release>(distribution.source);
        writer.key("release");
        writer.begin_object();
        writer.key("artifacts");
        writer.begin_object();
        for (const auto& [target, artifact] : release.artifacts) {
            writer.key(target);
            writer.begin_object();
            writer.key("url");
            writer.string(artifact.url);
            writer.key("sha256");
            writer.string(artifact.sha256);
            writer.end_object();
        }
        // The two closes end the artifacts object and then the release object. The final
        // end_object after the branch closes the distribution itself.
        writer.end_object();
        writer.end_object();
    }
    writer.end_object();
}

}  // namespace

void write_runtime_json(Writer& writer, const distribution::RuntimeInfo& runtime) {
    writer.begin_object();
    writer.key("version");
    writer.string(runtime.version);
    writer.key("abi_version");
    writer.unsigned_integer(runtime.abi_version);
    writer.key("distribution");
    write_distribution(writer, runtime.distribution);
    writer.end_object();
}

// Each Lean type name becomes a key whose value holds the package and the type name, in the map's
// ascending order.
void write_extern_types_json(Writer& writer, const ExternTypeMap& extern_types) {
    writer.begin_object();
    for (const auto& [lean_name, type] : extern_types) {
        writer.key(lean_name);
        writer.begin_object();
        writer.key("package");
        writer.string(type.package);
        writer.key("name");
        writer.string(type.name);
        writer.end_object();
    }
    writer.end_object();
}

std::expected<void, platform::json::WriteError> GenerateRequest::write_json(
    std::string& out) const {
    // Compact layout is used because this is the text a plug-in reads from its standard input.
    Writer writer(out, platform::json::Layout::Compact);
    writer.begin_object();
    writer.key("protocol_version");
    // protocol_version comes first, as field 0 of the reader's request shape, which rejects any
    // other value.
    writer.unsigned_integer(kPluginProtocolVersion);
    writer.key("program");
    write_program(writer, program);
    writer.key("boundary");
    codegen::write_json(writer, boundary);
    writer.key("program_files");
    write_text_map(writer, program_files);
    writer.key("runtime");
    write_runtime_json(writer, runtime);
    writer.key("options");
    write_text_map(writer, options);
    writer.key("extern_types");
    write_extern_types_json(writer, extern_types);
    writer.key("assurance");
    assurance::write_document(writer, assurance);
    writer.end_object();
    // The status comes from the writer after all calls. On failure the text already appended to
    // out is to be discarded.
    return writer.status();
}

}  // namespace vorpa::codegen
