/*
 * Builds the request shared by the generator tests. The constructor fills the program info, a
 * boundary read from an inline JSON text, two program files, a local runtime and an assurance
 * document. request() assembles a GenerateRequest from them with empty options and extern types,
 * and json() writes that request. Failures throw, so a broken fixture stops the test that builds
 * it.
 */
#include "tests/codegen/generators/request_fixture.h"

#include <stdexcept>

#include "codegen/core/boundary_json.h"

namespace vorpa::test {
namespace {

// One structure Demo.Point, with an object field x of type nat and a uint32 scalar y at offset 0.
// One function Demo.shift takes a Point and a pair of nats and returns a Point; its source is null
// and there is no run_main.
constexpr std::string_view kBoundary =
    R"({"id":"demo","prefix":"demo__","table":{"types":[{"name":"Demo.Point","opaque":false,)"
    R"("params":0,"repr":"object","trivial":null,"ctors":[{"name":"Demo.Point.mk","tag":0,)"
    R"("size":1,"usize":0,"ssize":4,"fields":[{"name":"x","kind":{"object":0},"ty":"nat"},)"
    R"({"name":"y","kind":{"scalar":{"offset":0,"repr":"uint32"}},"ty":"uint32"}]}]}]},)"
    R"("types":[{"lean_name":"Demo.Point","params":[],"structure":true,"opaque":false,)"
    R"("fingerprint":"ca94a71bc8afae0ccabc49c2eeac0d26de9b36c0a57f6fd29086d50636b8f2f0"}],)"
    R"("functions":[{"lean_name":"Demo.shift","module":"Demo","lean_type":"Demo.Point → Nat × Nat → Demo.Point",)"
    R"("symbol":"demo__call_shift","type_params":[],"params":[{"name":"p","ty":{"inductive":)"
    R"({"index":0,"args":[]}}},{"name":"by","ty":{"prod":["nat","nat"]}}],)"
    R"("returns":{"value":{"inductive":{"index":0,"args":[]}}},"source":null}],)"
    R"("facilities":[],"async_facilities":[],"run_main":null,)"
    R"("set_host_extern":"demo__set_host_extern","types_symbol":"demo__types",)"
    R"("initialize":"demo__initialize"})";

}  // namespace

RequestParts::RequestParts() {
    program = {"demo", "4.34.1", "3c1f5b7a9e2d4c6b8a0f1e3d5c7b9a1f2e4d6c8b", 3, {"Demo"}};
    auto read = codegen::boundary_from_json(kBoundary);
    // The constructor cannot return an error, so a boundary that fails to read throws with the
    // reader's message.
    if (!read) throw std::runtime_error("fixture boundary: " + read.error().text());
    boundary = *std::move(read);
    // Texts that need every kind of escape.
    program_files = {{"demo.h", "#pragma once\n"},
                     {"demo.c", "const char* s = \"\\tä\";\t/* \x01 */\r\n"}};
    // The local runtime path contains a space.
    runtime = {"0.3.0", 2, {distribution::Distribution::Local{"/opt/vorpa runtime"}}};
    assurance.program = "demo";
    // The provenance repeats the program's version and hash and the runtime's version given above.
    assurance.provenance = {"4.34.1", "3c1f5b7a9e2d4c6b8a0f1e3d5c7b9a1f2e4d6c8b", "0.3.0", 3, 2};
}

codegen::GenerateRequest RequestParts::request() const {
    // The two empty braces are the options and extern types, which tests assign after calling
    // request().
    return {program, boundary, program_files, runtime, {}, {}, assurance};
}

std::string RequestParts::json() const {
    std::string out;
    if (auto written = request().write_json(out); !written) {
        throw std::runtime_error("fixture request: " + written.error().message);
    }
    return out;
}

}  // namespace vorpa::test
