#include "codegen/core/assurance/document_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codegen/core/assurance/document.h"
#include "codegen/core/assurance/document_json.h"
#include "platform/fs.h"

namespace vorpa::codegen::assurance {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = VORPA_ASSURANCE_SOURCES;

std::string fixture_text(const fs::path& path) {
    auto text = platform::read_file(path);
    if (!text) ADD_FAILURE() << "cannot read " << path;
    return text.value_or("");
}

std::vector<fs::path> documents_in(const fs::path& directory) {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path().extension() == ".json") paths.push_back(entry.path());
    }
    std::ranges::sort(paths);
    return paths;
}

TEST(AssuranceDocumentReader, EveryBadDocumentGivesItsReason) {
    const auto paths = documents_in(kFixtures / "bad");
    ASSERT_GE(paths.size(), 40u);
    for (const fs::path& path : paths) {
        std::string reason = fixture_text(fs::path(path).replace_extension(".reason"));
        ASSERT_TRUE(reason.ends_with('\n')) << path;
        reason.pop_back();
        const auto read = AssuranceDocument::from_json(fixture_text(path));
        ASSERT_FALSE(read.has_value()) << path.filename();
        EXPECT_EQ(read.error(), reason) << path.filename();
    }
}

TEST(AssuranceDocumentReader, LayoutsOfTheSameDocumentReadAlike) {
    const auto base = AssuranceDocument::from_json(fixture_text(kFixtures / "base.json"));
    ASSERT_TRUE(base.has_value()) << base.error();
    EXPECT_EQ(base->claims.at(0).status, ClaimStatus::Proved);
    ASSERT_TRUE(base->exports.at(0).source.has_value());
    for (const fs::path& path : documents_in(kFixtures / "good")) {
        const auto read = AssuranceDocument::from_json(fixture_text(path));
        ASSERT_TRUE(read.has_value()) << path.filename() << ": " << read.error();
        EXPECT_EQ(*read, *base) << path.filename();
    }
}

TEST(AssuranceDocumentReader, WrittenDocumentsReadBackEqualAndRewriteIdentically) {
    for (const char* name : {"assurance.json", "base.json"}) {
        const auto read = AssuranceDocument::from_json(fixture_text(kFixtures / name));
        ASSERT_TRUE(read.has_value()) << name << ": " << read.error();
        const std::string written = to_json(*read);
        const auto again = AssuranceDocument::from_json(written);
        ASSERT_TRUE(again.has_value()) << again.error();
        EXPECT_EQ(*again, *read);
        EXPECT_EQ(to_json(*again), written);
        const auto compact = AssuranceDocument::from_json(to_compact_json(*read));
        ASSERT_TRUE(compact.has_value()) << compact.error();
        EXPECT_EQ(*compact, *read);
    }
    AssuranceDocument bare;
    bare.program = "p";
    bare.provenance.bir_version = 4294967295u;
    const auto read = AssuranceDocument::from_json(to_json(bare));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, bare);
    EXPECT_FALSE(read->library.has_value());
}

TEST(AssuranceDocumentReader, NestingStopsAtTheHundredTwentyEighthLevel) {
    const auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    EXPECT_EQ(AssuranceDocument::from_json(nested(127)).error(), "no schema_version");
    EXPECT_EQ(AssuranceDocument::from_json(nested(128)).error(),
              "recursion limit exceeded at line 1 column 128");
}

TEST(AssuranceDocumentReader, LackingKeysAreFoundByKeyNotByValue) {
    using platform::json::parse_value;
    struct Case {
        const char* input;
        const char* rewritten;
        const char* reason;  // empty: no reason
    };
    const Case cases[] = {
        {R"({"a": 1, "b": {"c": 2}})", R"({"a": 9, "b": {"c": "x"}})", ""},
        {R"({"b": {}, "a": 1})", R"({"a": 1, "b": {"c": 2}})", "document.b lacks the field c"},
        {R"({"l": [{"x": 1}, {}]})", R"({"l": [{"x": 1}, {"x": 2}]})",
         "document.l[1] lacks the field x"},
        {R"({"l": [{}]})", R"({"l": [{"x": 1}, {"y": 2}]})", "document.l[0] lacks the field x"},
        {R"({"l": [1, 2, 3]})", R"({"l": [{"x": 1}]})", ""},
        {R"({"r": ["a", null]})", R"({"r": {"a": "a", "b": null}})", ""},
        {R"({})", R"({"z": 1, "a": 2})", "document lacks the field a"},
    };
    for (const Case& c : cases) {
        const auto input = parse_value(c.input);
        const auto rewritten = parse_value(c.rewritten);
        ASSERT_TRUE(input && rewritten) << c.input;
        EXPECT_EQ(json_values_differ(*input, *rewritten, "document").value_or(""), c.reason)
            << c.input;
    }
}

}  // namespace
}  // namespace vorpa::codegen::assurance
