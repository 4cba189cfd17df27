/*
 * Tests the writer of the generate request: its JSON must equal the golden fixture byte for byte,
 * and an independent checker script run with python3 must summarize it as expected. Further cases
 * cover release artifacts, options, extern types and a main entry, and the refusal of text that is
 * not UTF-8.
 */
#include "codegen/core/generate_request.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "tests/codegen/generators/request_fixture.h"

namespace vorpa::codegen {
namespace {

using test::read_file;

// The independent checker's summary of a request, or a failed test.
std::string check(std::string request) {
    platform::Command command("python3");
    // The request goes to the checker on standard input; its standard output is the summary.
    command.arg(VORPA_REQUEST_CHECKER).stdin_bytes(std::move(request));
    auto ran = platform::run(command);
    // A run that cannot start or exits with a failing status fails the test, shows the output or
    // error, and gives "".
    EXPECT_TRUE(ran && ran->status.success())
        << (ran ? ran->out + ran->err : ran.error().message());
    return ran ? ran->out : "";
}

TEST(GenerateRequest, WritesTheGoldenText) {
    const test::RequestParts parts;
    const std::string json = parts.json();
    EXPECT_EQ(json, read_file(VORPA_SOURCE_DIR "/tests/fixtures/plugins/request.json"));
    EXPECT_EQ(check(json), R"({"options":{},"extern_types":{},"run_main":null,"sources":[null],)"
                           R"("distribution":"local"})"
                           "\n");
}

TEST(GenerateRequest, ReleaseArtifactsAndOutputSettings) {
    test::RequestParts parts;
    parts.runtime.distribution.source = distribution::Distribution::Release{{
        {"x86_64-linux", {"https://example.org/x.tar.gz", std::string(64, 'a')}},
        {"aarch64-linux", {"https://example.org/a.tar.gz", std::string(64, 'b')}},
    }};
    parts.boundary.run_main = "demo__run_main";
    auto request = parts.request();
    request.options = {{"version", "1.0"}, {"package", "demo"}};
    request.extern_types = {{"Demo.Point", {"geo", "Point"}}, {"Demo.A", {"a", "A"}}};
    // write_json appends to the string it is given; the seven-character "prefix:" checks that
    // earlier text is kept and is then erased.
    std::string json = "prefix:";
    ASSERT_TRUE(request.write_json(json));
    ASSERT_TRUE(json.starts_with("prefix:{"));
    json.erase(0, 7);

    // The artifacts were given x86_64 first, but aarch64 is expected first, and options appear as
    // package then version, so maps are written in key order.
    EXPECT_NE(json.find(R"("runtime":{"version":"0.3.0","abi_version":2,"distribution":)"
                        R"({"release":{"artifacts":{"aarch64-linux":{"url":"https://example.org/)"
                        R"(a.tar.gz","sha256":"bbbb)"),
              std::string::npos);
    EXPECT_NE(json.find(R"("options":{"package":"demo","version":"1.0"},"extern_types":)"
                        R"({"Demo.A":{"package":"a","name":"A"},"Demo.Point":{"package":"geo",)"
                        R"("name":"Point"}},"assurance":)"),
              std::string::npos);
    EXPECT_EQ(check(json),
              R"({"options":{"package":"demo","version":"1.0"},"extern_types":{"Demo.A":)"
              R"({"package":"a","name":"A"},"Demo.Point":{"package":"geo","name":"Point"}},)"
              R"("run_main":"demo__run_main","sources":[null],"distribution":"release"})"
              "\n");
}

TEST(GenerateRequest, TextThatIsNotUtf8IsRefused) {
    const test::RequestParts parts;
    auto request = parts.request();
    // The byte 0xFF never occurs in UTF-8, so the write must fail with this message.
    request.options = {{"package", "\xff"}};
    std::string json;
    const auto written = request.write_json(json);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "text contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace vorpa::codegen
