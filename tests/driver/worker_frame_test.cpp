// The request and response frames, with the request's payload read back by python3's cbor2.
#include "driver/worker_frame.h"

#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runtime/wire/runtime_exports.h"
#include "tests/driver/response_fixtures.h"
#include "tests/helpers/run_program.h"
#include "tests/helpers/temp_directory.h"
#include "vorpa/build_constants.h"

namespace vorpa::driver {
namespace {

// Reads the payload with cbor2, requires it to be one item that cbor2 itself would encode to
// the same bytes (shortest heads, definite lengths, keys as given), and prints it as JSON
// with the keys in the order they came.
constexpr const char* kCbor2Json = R"(
import cbor2, io, json, sys
data = open(sys.argv[1], 'rb').read()
stream = io.BytesIO(data)
value = cbor2.CBORDecoder(stream).decode()
if stream.tell() != len(data):
    sys.exit('trailing bytes after the item')
if cbor2.dumps(value) != data:
    sys.exit('cbor2 encodes the item differently')
print(json.dumps(value, ensure_ascii=False, separators=(',', ':')))
)";

// Writes the payload to a temporary file and returns the script's JSON, which print ends with a
// newline. A nonzero exit, from a decoding failure or a non-canonical encoding, fails the test.
std::string cbor2_json(std::string_view payload) {
    const vorpa::test::TempDirectory temp;
    const auto path = temp.write("payload.cbor", payload);
    const auto run = vorpa::test::run_program("python3", {"-c", kCbor2Json, path.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

std::string runtime_exports_json() {
    std::string out;
    for (const wire::RuntimeCalledExport& called : wire::kRuntimeCalledExports) {
        // Builds a compact JSON array of the export symbols in table order, matching json.dumps
        // with the separators the script uses.
        out += (out.empty() ? "\"" : ",\"") + std::string(called.symbol) + "\"";
    }
    return "[" + out + "]";
}

LeanProject project_at(std::string root) {
    LeanProject project;
    project.root = std::move(root);
    return project;
}

std::string payload_of(const std::string& frame) {
    return frame.substr(kFrameHeaderSize);
}

TEST(RequestFrame, DefaultRequestHasTheHeaderAndTheTwelveKeysInOrder) {
    const BuildContext context = BuildContext::for_host("/base", "/base/out", "/base/work");
    const auto frame = encode_request_frame(build_request({}, project_at("/work/demo"), context));
    ASSERT_TRUE(frame.has_value()) << frame.error().text();

    const std::string payload = payload_of(*frame);
    // Nine fixed bytes, followed by the payload length as 8 little-endian bytes. For example, a
    // 300-byte payload adds 2c 01 00 00 00 00 00 00.
    std::string header = std::string("VRPF\x01\x04\x00\x00\x00", 9);
    for (int i = 0; i < 8; ++i)
        header += static_cast<char>((payload.size() >> (8 * i)) & 0xff);
    EXPECT_EQ(frame->substr(0, kFrameHeaderSize), header);

    // The script keeps key order, so this string also pins the encoding order. With no root
    // modules, roots is "default_targets"; with no explicit exports, export_policy.roots is true.
    EXPECT_EQ(cbor2_json(payload),
              fmt::format(R"({{"protocol_version":4,"bridge_version":"1.108.38",)"
                          R"("project_root":"/work/demo","roots":"default_targets",)"
                          R"("export_policy":{{"declarations":[],"modules":[],"roots":true}},)"
                          R"("host_triple":"{0}",)"
                          R"("target":{{"triple":"{0}","pointer_width":64,"endian":"little"}},)"
                          R"("compiler_options":[],"hermetic":false,)"
                          R"("diagnostics":{{"max_errors":0}},"runtime_exports":{1},)"
                          R"("assurance_modules":[]}})"
                          "\n",
                          kHostTriple, runtime_exports_json()));
    // The version and export table are pinned because the raw bytes checked below depend on their
    // lengths.
    EXPECT_EQ(kVersion, "1.108.38");
    ASSERT_EQ(std::size(wire::kRuntimeCalledExports), 28u);
    EXPECT_EQ(wire::kRuntimeCalledExports[0].symbol, "lean_io_error_to_string");
    EXPECT_EQ(wire::kRuntimeCalledExports[27].symbol, "lean_mk_io_error_unsupported_operation");

    // The bytes as the worker's decoder meets them.
    EXPECT_TRUE(
        payload.starts_with("\xac\x70protocol_version\x04\x6e"
                            "bridge_version\x68"
                            "1.108.38\x6cproject_root"));
    // 64 is above 23, so CBOR needs the 0x18 one-byte argument form. 0x6d heads the 13-byte key.
    EXPECT_NE(payload.find("\x6dpointer_width\x18\x40"), std::string::npos);
    // 0x98 0x1c heads an array of 28 items, one per runtime export counted above.
    EXPECT_NE(payload.find("\x6fruntime_exports\x98\x1c"), std::string::npos);
}

TEST(RequestFrame, CarriesEverySettingWithLeanOptionsSortedByName) {
    config::LeanOptions settings;
    settings.root_modules = {"Demo", "Demo.Main"};
    settings.exports = {"Demo.add"};
    settings.assurance_modules = {"Demo.Specs"};
    settings.hermetic = true;
    settings.max_errors = 300;
    // Bytewise: upper case before lower case, ASCII before the rest.
    settings.lean_options = {{"maxRecDepth", "512"},
                             {"\xc3\xa9t\xc3\xa9", "x"},
                             {"maxHeartbeats", "0"},
                             {"pp.all", "true"}};
    BuildContext context = BuildContext::for_host("/base", "/base/out", "/base/work");
    // These overrides must appear verbatim in the target map: triple, width 32 and "big".
    context.target = "mips-unknown-linux-gnu";
    context.pointer_width = 32;
    context.endian = Endian::Big;
    Request request = build_request(settings,
                                    project_at("/work/d\xff"
                                               "mo"),
                                    context);
    // Set after build_request, so the payload carries exactly this one export instead of the full
    // table.
    request.runtime_exports = {"lean_io_eprintln"};
    const auto frame = encode_request_frame(request);
    ASSERT_TRUE(frame.has_value()) << frame.error().text();

    EXPECT_EQ(
        cbor2_json(payload_of(*frame)),
        fmt::format(
            R"({{"protocol_version":4,"bridge_version":"1.108.38",)"
            R"("project_root":"/work/d)"
            "\xef\xbf\xbd"
            R"(mo","roots":{{"modules":["Demo","Demo.Main"]}},)"
            R"("export_policy":{{"declarations":["Demo.add"],"modules":[],"roots":false}},)"
            R"("host_triple":"{}",)"
            R"("target":{{"triple":"mips-unknown-linux-gnu","pointer_width":32,"endian":"big"}},)"
            R"("compiler_options":[{{"name":"maxHeartbeats","value":"0"}},)"
            R"({{"name":"maxRecDepth","value":"512"}},{{"name":"pp.all","value":"true"}},)"
            R"({{"name":"été","value":"x"}}],"hermetic":true,)"
            R"("diagnostics":{{"max_errors":300}},"runtime_exports":["lean_io_eprintln"],)"
            R"("assurance_modules":["Demo.Specs"]}})"
            "\n",
            kHostTriple));
}

TEST(RequestFrame, ExportPolicyTakesRootsOnlyWithoutExplicitExports) {
    const BuildContext context = BuildContext::for_host("/b", "/b/o", "/b/w");
    config::LeanOptions modules_only;
    modules_only.export_modules = {"Demo"};
    const Request request = build_request(modules_only, project_at("/p"), context);
    // Modules alone give no declarations and roots false. Request.roots stays empty, which the
    // first test shows is encoded as "default_targets".
    EXPECT_EQ(request.export_policy, (ExportPolicy{{}, {"Demo"}, false}));
    EXPECT_EQ(request.roots, std::nullopt);
    EXPECT_TRUE(build_request({}, project_at("/p"), context).export_policy.roots);
}

TEST(RequestFrame, TextThatIsNotUtf8CannotBeEncoded) {
    Request request = build_request({}, project_at("/p"), BuildContext::for_host("/b", "/o", "/w"));
    request.assurance_modules = {"Bad\xfe"};
    const auto frame = encode_request_frame(request);
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(to_driver_error(frame.error()).text(),
              "error[VRP0306]: worker protocol error: cannot encode protocol payload: text "
              "string \"Bad\\u{fffd}\" is not valid UTF-8");
}

std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(VORPA_RESPONSE_FIXTURES) + "/" + name + ".cbor", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // A fixture that is missing or empty fails here, by name, rather than as a confusing decode
    // error later.
    EXPECT_FALSE(bytes.str().empty()) << name;
    return bytes.str();
}

Response read_payload(std::string_view payload) {
    platform::cbor::Decoder decoder(
        std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
    auto response = Response::read_cbor(decoder);
    EXPECT_TRUE(response.has_value());
    // On a decode failure this returns a default Response, so the comparison that uses it fails
    // without crashing.
    return response ? *std::move(response) : Response{};
}

TEST(ResponseFrame, ChecksTheHeaderInOrderAndNamesTheFirstFault) {
    const std::string payload = read_fixture("failure");
    std::string version_3 = payload;
    const std::string key = std::string("\x70protocol_version\x04");
    ASSERT_NE(version_3.find(key), std::string::npos);
    // The key string ends with the version value 0x04, so the byte at key.size() - 1 is that value
    // and becomes 3.
    version_3.replace(version_3.find(key) + key.size() - 1, 1, "\x03");

    struct Case {
        std::string name;
        std::string frame;
        std::string message;
    };
    const std::string eof =
        "invalid protocol payload: Io(Error { kind: UnexpectedEof, message: \"failed to fill "
        "whole buffer\" })";
    // The order of the checks shows here. Magic is checked before anything else, even when every
    // other field is wrong. Kind comes before version, and version before length, as the bogus
    // length of 1 shows. For "length 100 in 110 bytes", 110 is the 17-byte header plus 93 payload
    // bytes.
    const Case cases[] = {
        {"empty file", "", "truncated vorpa protocol frame"},
        {"16 bytes", response_frame(payload).substr(0, 16), "truncated vorpa protocol frame"},
        {"other magic", "VRPX" + response_frame(payload).substr(4),
         "invalid vorpa protocol frame magic"},
        {"other magic, wrong in every field", "vrpf" + std::string(13, '\xff'),
         "invalid vorpa protocol frame magic"},
        {"request kind", response_frame(payload, 1),
         "expected a Response frame, found frame kind 1"},
        {"kind 7", response_frame(payload, 7), "expected a Response frame, found frame kind 7"},
        {"version 5 before the length", response_frame(payload, 2, 5, 1),
         "worker speaks protocol version 5, but vorpa implements 4"},
        {"length 100 in 110 bytes", response_frame(std::string(93, '\0'), 2, 4, 100),
         "frame declares 100 payload bytes but carries 93"},
        {"length beyond the file", response_frame(payload, 2, 4, payload.size() + 1),
         fmt::format("frame declares {} payload bytes but carries {}", payload.size() + 1,
                     payload.size())},
        {"empty payload", response_frame(""), eof},
        {"payload cut short", response_frame(payload.substr(0, payload.size() - 1)), eof},
        {"payload of another shape", response_frame("\xa0"),
         "invalid protocol payload: Semantic(None, \"missing field `protocol_version`\")"},
        {"response of version 3", response_frame(version_3),
         "worker speaks protocol version 3, but vorpa implements 4"},
    };
    // Each failure must carry the shared protocol-error prefix followed by the case's message.
    for (const Case& c : cases) {
        const auto response = decode_response_frame(c.frame);
        ASSERT_FALSE(response.has_value()) << c.name;
        EXPECT_EQ(to_driver_error(response.error()).text(),
                  "error[VRP0306]: worker protocol error: " + c.message)
            << c.name;
    }
}

TEST(ResponseFrame, ReadsTheResponseAndIgnoresBytesAfterIt) {
    for (const std::string name : {"failure", "success"}) {
        const std::string payload = read_fixture(name);
        // Both fixtures must decode to the same value that the plain CBOR reader gives, at
        // protocol version 4.
        const auto response = decode_response_frame(response_frame(payload));
        ASSERT_TRUE(response.has_value()) << response.error().text();
        EXPECT_EQ(*response, read_payload(payload)) << name;
        EXPECT_EQ(response->protocol_version, 4u);
    }
    // What follows the response inside the payload is not looked at.
    const std::string padded = read_fixture("failure") + "surplus";
    // Unlike the cbor2 script, the frame reader accepts bytes after the first CBOR item inside the
    // payload and ignores them.
    const std::string frame = response_frame(padded);
    const auto response = decode_response_frame(frame);
    ASSERT_TRUE(response.has_value()) << response.error().text();
    EXPECT_EQ(*response, read_payload(read_fixture("failure")));
}

}  // namespace
}  // namespace vorpa::driver
