/*
 * Turns the [lean] settings, the project and the build context into a Request, and writes a
 * Request as one CBOR map. build_request copies each setting into its member. write_cbor emits a
 * map of twelve keys, with nested maps for roots, export policy, target and diagnostics, and text
 * lists written by write_texts.
 */
#include "driver/worker_request.h"

#include <string_view>

#include "platform/text.h"
#include "runtime/wire/runtime_exports.h"
#include "vorpa/build_constants.h"

namespace vorpa::driver {
namespace {

using platform::cbor::Encoder;

// The array header carries the element count and comes before the elements.
void write_texts(Encoder& encoder, const std::vector<std::string>& texts) {
    encoder.array(texts.size());
    for (const std::string& text : texts)
        encoder.text(text);
}

}  // namespace

void CompilerOption::write_cbor(Encoder& encoder) const {
    encoder.map(2);
    encoder.text("name");
    encoder.text(name);
    encoder.text("value");
    encoder.text(value);
}

void Request::write_cbor(Encoder& encoder) const {
    // This count must equal the number of keys written below; a member added to Request without
    // raising it leaves the map malformed.
    encoder.map(12);
    encoder.text("protocol_version");
    encoder.unsigned_integer(protocol_version);
    encoder.text("bridge_version");
    encoder.text(bridge_version);
    encoder.text("project_root");
    encoder.text(project_root);

    encoder.text("roots");
    // Explicit modules go as a one-key map, while absent roots go as the bare text
    // "default_targets", so the value's type tells the two cases apart.
    if (roots) {
        encoder.map(1);
        encoder.text("modules");
        write_texts(encoder, *roots);
    } else {
        encoder.text("default_targets");
    }

    encoder.text("export_policy");
    encoder.map(3);
    encoder.text("declarations");
    write_texts(encoder, export_policy.declarations);
    encoder.text("modules");
    write_texts(encoder, export_policy.modules);
    encoder.text("roots");
    encoder.boolean(export_policy.roots);

    encoder.text("host_triple");
    encoder.text(host_triple);

    encoder.text("target");
    encoder.map(3);
    encoder.text("triple");
    encoder.text(target.triple);
    encoder.text("pointer_width");
    encoder.unsigned_integer(target.pointer_width);
    encoder.text("endian");
    encoder.text(target.endian == Endian::Little ? "little" : "big");

    encoder.text("compiler_options");
    encoder.array(compiler_options.size());
    for (const CompilerOption& option : compiler_options)
        option.write_cbor(encoder);

    encoder.text("hermetic");
    encoder.boolean(hermetic);

    encoder.text("diagnostics");
    encoder.map(1);
    encoder.text("max_errors");
    encoder.unsigned_integer(diagnostics.max_errors);

    encoder.text("runtime_exports");
    write_texts(encoder, runtime_exports);
    encoder.text("assurance_modules");
    write_texts(encoder, assurance_modules);
}

Request build_request(const config::LeanOptions& settings, const LeanProject& project,
                      const BuildContext& context) {
    Request request;
    request.bridge_version = std::string(kVersion);
    // utf8_lossy turns a path whose bytes are not valid UTF-8 into text that a CBOR text string
    // can carry.
    request.project_root = platform::utf8_lossy(project.root.native());
    // An empty root_modules list leaves roots unset, which asks for the default targets.
    if (!settings.root_modules.empty()) request.roots = settings.root_modules;
    // Root modules are exported only when neither declarations nor modules are named. For example,
    // naming a single declaration turns export of the roots off.
    request.export_policy = {
        .declarations = settings.exports,
        .modules = settings.export_modules,
        .roots = settings.exports.empty() && settings.export_modules.empty(),
    };
    request.host_triple = context.host;
    request.target = {context.target, context.pointer_width, context.endian};
    // The settings' map walks its names in ascending byte order, the order the worker gets.
    for (const auto& [name, value] : settings.lean_options) {
        request.compiler_options.push_back({name, value});
    }
    request.hermetic = settings.hermetic;
    request.diagnostics.max_errors = settings.max_errors;
    for (const wire::RuntimeCalledExport& called : wire::kRuntimeCalledExports) {
        request.runtime_exports.emplace_back(called.symbol);
    }
    request.assurance_modules = settings.assurance_modules;
    return request;
}

}  // namespace vorpa::driver
