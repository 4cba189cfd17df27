/*
 * Checks build_assurance_document against a recorded worker answer. The CBOR response is read by
 * driver::Response::read_cbor, and its toolchain and success outcome go to the builder with the
 * program name demo. The resulting document is compared with golden JSON, with Python's own
 * reading of that JSON, and with the document's compact and value forms. Other tests edit the
 * decoded success before building, either clearing its assurance records or adding dependencies on
 * names the worker never described, to see which one the builder reports first.
 */
#include "codegen/core/assurance/builder.h"

#include <gtest/gtest.h>

#include <functional>

#include "codegen/core/assurance/document_json.h"
#include "codegen/core/assurance/document_value.h"
#include "internal_message.h"
#include "platform/json/value.h"
#include "tests/helpers/read_file.h"
#include "tool_output.h"

namespace vorpa::codegen::assurance {
namespace {

// The same response in JSON form, which the Python checker reads together with the golden
// document.
const std::string kResponseJson = std::string(VORPA_ASSURANCE_SOURCES) + "/response.json";
const std::string kGolden = std::string(VORPA_ASSURANCE_SOURCES) + "/assurance.json";

// The fixture response, read by the worker protocol's own reader from its CBOR.
driver::Response fixture_response() {
    const std::string bytes = test::read_file(std::string(VORPA_ASSURANCE_FIXTURES) + "/response.cbor");
    platform::cbor::Decoder decoder(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    auto response = driver::Response::read_cbor(decoder);
    // Only EXPECT works in a function that returns a value. A failed read yields an empty
    // Response, so the calling test goes on and fails in its own checks.
    EXPECT_TRUE(response.has_value());
    return response ? *std::move(response) : driver::Response{};
}

struct Analysis {
    driver::WorkerToolchain toolchain;
    driver::Success success;
};

Analysis fixture_analysis() {
    driver::Response response = fixture_response();
    const driver::Success* success = response.outcome.success();
    EXPECT_NE(success, nullptr);
    // For the same reason, an outcome that is no success gives an empty Success rather than
    // stopping here.
    return {response.toolchain, success ? *success : driver::Success{}};
}

TEST(BuildAssuranceDocument, FixtureGivesTheGoldenTextEveryTime) {
    const Analysis analysis = fixture_analysis();
    const std::string golden = test::read_file(kGolden);
    // Two builds from the same input must both equal the golden text.
    for (int round = 0; round < 2; ++round) {
        const auto document =
            build_assurance_document(analysis.success, analysis.toolchain, "demo");
        ASSERT_TRUE(document.has_value()) << document.error().text();
        EXPECT_EQ(to_json(*document), golden);
    }
}

TEST(BuildAssuranceDocument, GoldenFingerprintsRecomputedIndependently) {
    // The checker recomputes the golden document's fingerprints from the JSON response. Its report
    // is expected to count 10 of them.
    const std::string report =
        tool_output("python3", {VORPA_ASSURANCE_CHECKER, kResponseJson, kGolden});
    EXPECT_NE(report.find("10 fingerprints checked"), std::string::npos) << report;
}

TEST(BuildAssuranceDocument, OtherFormsAgreeWithThePrettyText) {
    const Analysis analysis = fixture_analysis();
    const auto document = build_assurance_document(analysis.success, analysis.toolchain, "demo");
    ASSERT_TRUE(document.has_value());
    const std::string pretty = to_json(*document);

    // json.tool parses the pretty text, and its output is not used.
    tool_output("python3", {"-m", "json.tool"}, pretty);
    // Python reloads the text keeping key order and writes it compact, without ASCII escapes, so
    // to_compact_json has to match byte for byte.
    const std::string python_compact = tool_output(
        "python3",
        {"-c",
         "import sys, json, collections\n"
         "value = json.loads(sys.stdin.read(), object_pairs_hook=collections.OrderedDict)\n"
         "sys.stdout.write(json.dumps(value, separators=(',', ':'), ensure_ascii=False))\n"},
        pretty);
    EXPECT_EQ(to_compact_json(*document), python_compact);

    // The platform parser reads the pretty text back, and the result must equal to_json_value's
    // value.
    const auto parsed = platform::json::parse_value(pretty);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(to_json_value(*document), *parsed);
}

TEST(BuildAssuranceDocument, ExportsRelateToClaimsFacilitiesAndRoles) {
    const Analysis analysis = fixture_analysis();
    const auto document = build_assurance_document(analysis.success, analysis.toolchain, "demo");
    ASSERT_TRUE(document.has_value());

    std::vector<std::string> names;
    for (const ExportSummary& summary : document->exports)
        names.push_back(summary.name);
    // The expected order is the byte order of the names, in which `B` sorts before `a` and `b`.
    EXPECT_EQ(names, (std::vector<std::string>{"Demo.B", "Demo.async", "Demo.b"}));

    const ExportSummary* b = document->export_summary("Demo.b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->claims, (std::vector<std::string>{"Demo.b_correct", "Demo.both_bounded"}));
    EXPECT_EQ(b->assumptions, (std::vector<std::string>{"A.b", "B.a"}));
    EXPECT_EQ(b->facilities, std::vector<std::string>{"Demo.Clock.clock"});
    EXPECT_EQ(b->roles, (std::vector<std::string>{"vorpa.implementation", "acme.audited"}));

    // An unreachable operation still ties its symbol to its facility.
    EXPECT_EQ(document->export_summary("Demo.B")->facilities,
              std::vector<std::string>{"Demo.Clock.clock"});
    const ExportSummary* async = document->export_summary("Demo.async");
    EXPECT_TRUE(async->async);
    EXPECT_EQ(async->facilities, std::vector<std::string>{"Demo.Timer.timer"});

    // The first facility is the clock, whose second operation is tick.
    const Facility& clock = document->facilities[0];
    ASSERT_EQ(clock.operations.size(), 2u);
    EXPECT_EQ(clock.operations[1].name, "Demo.Clock.tick");
    EXPECT_EQ(clock.assumptions, (std::vector<std::string>{"A.b", "B.a"}));
    EXPECT_EQ(document->claim("Demo.both_bounded")->status, ClaimStatus::Incomplete);
    EXPECT_EQ(document->claim("Demo.b_correct")->status, ClaimStatus::Proved);
}

TEST(BuildAssuranceDocument, ProgramWithoutTheLibrary) {
    Analysis analysis = fixture_analysis();
    // Clearing the assurance records leaves no library and no records. The three exports still
    // keep their async flag, source and trust, which therefore do not depend on those records.
    analysis.success.assurance = driver::Assurance{};
    const auto document = build_assurance_document(analysis.success, analysis.toolchain, "p");
    ASSERT_TRUE(document.has_value());
    EXPECT_FALSE(document->library.has_value());
    EXPECT_TRUE(document->specifications.empty() && document->facilities.empty() &&
                document->assumptions.empty() && document->claims.empty() &&
                document->roles.empty());
    ASSERT_EQ(document->exports.size(), 3u);
    for (const ExportSummary& summary : document->exports) {
        EXPECT_TRUE(summary.claims.empty() && summary.assumptions.empty() &&
                    summary.facilities.empty() && summary.roles.empty());
    }
    const ExportSummary* async = document->export_summary("Demo.async");
    EXPECT_TRUE(async->async);
    EXPECT_TRUE(async->source.has_value());
    EXPECT_EQ(document->export_summary("Demo.b")->trust.extern_dependencies.size(), 3u);
}

TEST(BuildAssuranceDocument, FirstInconsistencyInBuildingOrderIsReported) {
    using Edit = std::function<void(driver::Assurance&)>;
    // Appends `name` to the dependencies of the i-th record in the given list. No record describes
    // any of these Gone names.
    const auto use_missing = [](auto& records, std::size_t i, std::string name) {
        records[i].dependencies.push_back(std::move(name));
    };
    struct Case {
        Edit edit;
        std::string message;
    };
    // Each case plants several unknown names, and the message names the first one the builder
    // meets. Read together, the cases give this order: definitions before claims; specs before
    // assumptions, facilities and claims; operations before facilities; assumptions before claims.
    const Case cases[] = {
        {[&](driver::Assurance& a) {
             use_missing(a.claims, 0, "Gone.claim");
             use_missing(a.definitions, 2, "Gone.def");
         },
         "the definition Demo.leaf uses Gone.def, which the worker did not describe"},
        {[&](driver::Assurance& a) {
             use_missing(a.claims, 0, "Gone.claim");
             use_missing(a.assumptions, 0, "Gone.assumption");
             use_missing(a.facilities, 0, "Gone.facility");
             use_missing(a.specs, 1, "Gone.spec");
         },
         "a record uses Gone.spec, which the worker did not describe"},
        {[&](driver::Assurance& a) {
             use_missing(a.facilities, 0, "Gone.facility");
             use_missing(a.operations, 1, "Gone.operation");
         },
         "a record uses Gone.operation, which the worker did not describe"},
        {[&](driver::Assurance& a) {
             // An operation that is not part of the program is never fingerprinted.
             use_missing(a.operations, 2, "Gone.operation");
             use_missing(a.claims, 1, "Gone.claim");
             use_missing(a.assumptions, 1, "Gone.assumption");
         },
         "a record uses Gone.assumption, which the worker did not describe"},
        {[&](driver::Assurance& a) { use_missing(a.claims, 1, "Gone.claim"); },
         "a record uses Gone.claim, which the worker did not describe"},
    };
    for (const Case& c : cases) {
        // A freshly decoded analysis for each case, so the edits never add up.
        Analysis analysis = fixture_analysis();
        c.edit(analysis.success.assurance);
        const auto document =
            build_assurance_document(analysis.success, analysis.toolchain, "demo");
        ASSERT_FALSE(document.has_value());
        EXPECT_EQ(internal_message(document.error()), c.message);
    }
}

}  // namespace
}  // namespace vorpa::codegen::assurance
