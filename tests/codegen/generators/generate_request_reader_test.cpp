/*
 * Tests read_generate_request on the golden fixture text, on round trips of requests the writer
 * produces, and on malformed texts. Three request variants are each written with write_json, read
 * back, compared member by member and written again, which must give the same text. Malformed
 * cases edit the golden text by one substring replacement and expect an error whose message begins
 * with the top-level member at fault, plus a few faults of the whole record that carry no member.
 */
#include "codegen/core/generate_request_reader.h"

#include <gtest/gtest.h>

#include "codegen/core/boundary_json.h"
#include "tests/codegen/generators/request_fixture.h"

namespace vorpa::codegen {
namespace {

using test::read_file;

// A failed write is recorded as a test failure rather than stopping the caller.
std::string json_of(const GenerateRequest& request) {
    std::string out;
    EXPECT_TRUE(request.write_json(out));
    return out;
}

// The golden request, one with a release, options, extern types and a main entry, and one
// over the boundary and assurance fixtures (every type kind, facilities, async, sources).
std::vector<GenerateRequestParts> requests() {
    const test::RequestParts golden;
    // The two empty members are the options and the extern types, as in the golden text.
    GenerateRequestParts plain{
        golden.program,  golden.boundary, golden.program_files, golden.runtime, {}, {},
        golden.assurance};
    GenerateRequestParts release = plain;
    // The second URL holds a space and a quote so the round trip covers escaping; each digest is
    // 64 characters.
    release.runtime.distribution.source = distribution::Distribution::Release{{
        {"x86_64-linux", {"https://example.org/x.tar.gz", std::string(64, 'a')}},
        {"aarch64-linux", {"file:///tmp/a \"b\".tar.gz", std::string(64, 'b')}},
    }};
    release.boundary.run_main = "demo__run_main";
    release.options = {{"version", "1.0"}, {"embed", "true"}};
    release.extern_types = {{"Demo.Point", {"geo/point.h", "geo_point"}}, {"Demo.A", {"a", "A"}}};
    GenerateRequestParts rich = plain;
    // If a fixture fails to parse, the expectation fails and the rich request keeps the plain
    // member, so the other requests are still checked.
    auto boundary =
        boundary_from_json(read_file(VORPA_SOURCE_DIR "/tests/fixtures/boundary/boundary.json"));
    EXPECT_TRUE(boundary) << boundary.error().text();
    if (boundary) rich.boundary = *std::move(boundary);
    auto document = assurance::AssuranceDocument::from_json(
        read_file(VORPA_SOURCE_DIR "/tests/fixtures/assurance/assurance.json"));
    EXPECT_TRUE(document) << document.error();
    if (document) rich.assurance = *std::move(document);
    return {plain, release, rich};
}

TEST(GenerateRequestReader, ReadsTheGoldenText) {
    const auto read =
        read_generate_request(read_file(VORPA_SOURCE_DIR "/tests/fixtures/plugins/request.json"));
    ASSERT_TRUE(read) << read.error().text();
    const test::RequestParts golden;
    EXPECT_EQ(read->program, golden.program);
    EXPECT_EQ(read->boundary, golden.boundary);
    EXPECT_EQ(read->program_files, golden.program_files);
    EXPECT_EQ(read->runtime, golden.runtime);
    // The golden fixture carries empty options and extern types.
    EXPECT_TRUE(read->options.empty());
    EXPECT_TRUE(read->extern_types.empty());
    EXPECT_EQ(read->assurance, golden.assurance);
}

TEST(GenerateRequestReader, ReadsBackWhatTheWriterWrites) {
    for (const GenerateRequestParts& parts : requests()) {
        const std::string json = json_of(parts.request());
        const auto read = read_generate_request(json);
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_EQ(read->program, parts.program);
        EXPECT_EQ(read->boundary, parts.boundary);
        EXPECT_EQ(read->program_files, parts.program_files);
        EXPECT_EQ(read->runtime, parts.runtime);
        EXPECT_EQ(read->options, parts.options);
        EXPECT_EQ(read->extern_types, parts.extern_types);
        EXPECT_EQ(read->assurance, parts.assurance);
        // Writing the read request must reproduce the text exactly, so the reader drops nothing
        // the writer emits.
        EXPECT_EQ(json_of(read->request()), json);
    }
}

// A malformed request names the member that holds the fault; the reading stops there.
TEST(GenerateRequestReader, MalformedRequestsNameTheMember) {
    const std::string golden = read_file(VORPA_SOURCE_DIR "/tests/fixtures/plugins/request.json");
    // The position of the assurance member, used below to cut the golden text into a record
    // without it.
    const auto assurance_at = golden.find(R"(,"assurance":)");
    ASSERT_NE(assurance_at, std::string::npos);
    const struct {
        std::string_view from;
        std::string_view to;
        std::string_view message;
    } cases[] = {
        {R"("protocol_version":3)", R"("protocol_version":4)",
         "protocol_version: protocol version 4; this vorpa reads version 3"},
        {R"("lean_githash":"3c1f5b7a9e2d4c6b8a0f1e3d5c7b9a1f2e4d6c8b",)", "",
         "program: missing field `lean_githash`"},
        {R"("bir_version":3,"root)", R"("bir_version":"3","root)",
         "program: invalid type: string \"3\", expected u32"},
        {R"("symbol":"demo__call_shift")", R"("symbol":1)",
         "boundary: invalid type: integer `1`, expected a string"},
        {R"("demo.h":"#pragma once\n")", R"("demo.h":null)",
         "program_files: invalid type: null, expected a string"},
        {R"({"local":{"dir":"/opt/vorpa runtime"}})", R"({"remote":{}})",
         "runtime: unknown variant `remote`, expected `local` or `release`"},
        {R"("options":{})", R"("options":{"embed":true})",
         "options: invalid type: boolean `true`, expected a string"},
        {R"("extern_types":{})", R"("extern_types":{"Demo.Point":{"package":"p.h"}})",
         "extern_types: missing field `name`"},
        {R"("assurance":{"schema_version":1)", R"("assurance":{"schema_version":2)",
         "assurance: schema version 2; this vorpa reads version 1"},
        {R"("runtime":{"version")", R"("runtime":{"extra":0,"version")",
         "runtime: unknown field `extra`, expected one of `version`, `abi_version`, "
         "`distribution`"},
    };
    for (const auto& c : cases) {
        std::string text = golden;
        // Only the first occurrence is replaced; the assertion stops a case whose text no longer
        // appears in the fixture from passing while testing nothing.
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, c.from.size(), c.to);
        const auto read = read_generate_request(text);
        ASSERT_FALSE(read) << c.from;
        EXPECT_EQ(read.error().message, c.message);
        EXPECT_EQ(read.error().line, 1u) << c.message;
    }

    // Faults of the request record itself carry no member.
    const auto without_assurance = read_generate_request(golden.substr(0, assurance_at) + "}");
    ASSERT_FALSE(without_assurance);
    EXPECT_EQ(without_assurance.error().message, "missing field `assurance`");
    // Appending "{}" after a complete request leaves input after the value.
    const auto trailing = read_generate_request(golden + "{}");
    ASSERT_FALSE(trailing);
    EXPECT_EQ(trailing.error().message, "trailing characters");
    const auto empty = read_generate_request("");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().text(), "EOF while parsing a value at line 1 column 0");
}

}  // namespace
}  // namespace vorpa::codegen
