#include "codegen/core/assurance/document_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codegen/core/assurance/document.h"
#include "codegen/core/assurance/document_json.h"
#include "codegen/core/assurance/document_value.h"
#include "platform/fs.h"

namespace vorpa::codegen::assurance {
namespace {

namespace fs = std::filesystem;

// Root of the fixture tree, taken from the VORPA_ASSURANCE_SOURCES macro.
const fs::path kFixtures = VORPA_ASSURANCE_SOURCES;

// If a file cannot be read, this records a non-fatal failure and returns an empty string, so the
// calling test keeps running.
std::string fixture_text(const fs::path& path) {
    auto text = platform::read_file(path);
    if (!text) ADD_FAILURE() << "cannot read " << path;
    return text.value_or("");
}

// Only .json files are kept. They are sorted because directory_iterator gives no defined order.
std::vector<fs::path> documents_in(const fs::path& directory) {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path().extension() == ".json") paths.push_back(entry.path());
    }
    std::ranges::sort(paths);
    return paths;
}

// The lower bound keeps an empty or misplaced fixture directory from passing without checking
// anything.
TEST(AssuranceDocumentReader, EveryBadDocumentGivesItsReason) {
    const auto paths = documents_in(kFixtures / "bad");
    ASSERT_GE(paths.size(), 40u);
    for (const fs::path& path : paths) {
        std::string reason = fixture_text(fs::path(path).replace_extension(".reason"));
        // Each .reason file ends in a newline that is stripped before comparing it with the error
        // text.
        ASSERT_TRUE(reason.ends_with('\n')) << path;
        reason.pop_back();
        const auto read = AssuranceDocument::from_json(fixture_text(path));
        ASSERT_FALSE(read.has_value()) << path.filename();
        EXPECT_EQ(read.error(), reason) << path.filename();
    }
}

// These spot checks make sure base.json really carries a proved claim and an export source.
// Without them, comparing the good layouts against it would prove little.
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

// Round trip through both writers: pretty text reads back equal and rewrites byte for byte, and
// compact text reads back equal too.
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
    // 4294967295 is the largest 32-bit unsigned value, which shows the reader keeps bir_version at
    // its full range.
    bare.provenance.bir_version = 4294967295u;
    const auto read = AssuranceDocument::from_json(to_json(bare));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, bare);
    // A document written without a library reads back with library still absent.
    EXPECT_FALSE(read->library.has_value());
}

// At 127 levels the arrays parse, and reading fails only because the top value is not a document
// with a schema_version. At 128 levels the parser stops at column 128, the 128th opening bracket.
TEST(AssuranceDocumentReader, NestingStopsAtTheHundredTwentyEighthLevel) {
    const auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    EXPECT_EQ(AssuranceDocument::from_json(nested(127)).error(), "no schema_version");
    EXPECT_EQ(AssuranceDocument::from_json(nested(128)).error(),
              "recursion limit exceeded at line 1 column 128");
}

using platform::json::Value;

// Throws std::bad_variant_access if the value is not an object, and std::out_of_range if the key
// is missing, so a wrong path fails loudly.
Value& at(Value& value, std::string_view key) {
    return std::get<Value::Object>(value.data).at(std::string(key));
}

// Same checks as above, for arrays and indices.
Value& at(Value& value, std::size_t index) {
    return std::get<Value::Array>(value.data).at(index);
}

// Erasing a key that is not present leaves the object unchanged.
void erase(Value& value, std::string_view key) {
    std::get<Value::Object>(value.data).erase(std::string(key));
}

// json_values_differ compares the keys of a JSON value against the keys the document would write.
// Each edit below either removes a key, which yields a path-qualified reason, or changes only
// values and shapes, which yields no reason.
TEST(AssuranceDocumentReader, LackingKeysAreFoundByKeyNotByValue) {
    const auto document = AssuranceDocument::from_json(fixture_text(kFixtures / "base.json"));
    ASSERT_TRUE(document.has_value()) << document.error();
    const struct {
        const char* what;
        void (*edit)(Value&);
        const char* reason;  // empty: no reason
    } cases[] = {
        {"the written value itself", [](Value&) {}, ""},
        {"values are not compared",
         [](Value& v) {
             at(v, "program") = Value{true};
             at(at(at(v, "claims"), 0), "subjects") = Value{Value::Array{}};
         },
         ""},
        {"top-level key", [](Value& v) { erase(v, "library"); },
         "document lacks the field library"},
        {"nested key", [](Value& v) { erase(at(at(at(v, "claims"), 0), "source"), "end"); },
         "document.claims[0].source lacks the field end"},
        {"first in byte order wins",
         [](Value& v) {
             // Two keys go missing. claims sorts before exports in byte order, so only the claim's
             // package is reported.
             erase(at(at(v, "exports"), 0), "source");
             erase(at(at(v, "claims"), 0), "package");
         },
         "document.claims[0] lacks the field package"},
        {"a record given as an array is not descended into",
         [](Value& v) {
             Value& claim = at(at(v, "claims"), 0);
             erase(at(claim, "source"), "start");
             Value::Array values;
             for (auto& [key, member] : std::get<Value::Object>(claim.data))
                 values.push_back(member);
             claim = Value{std::move(values)};
         },
         ""},
        {"an enumeration given as an object has nothing to lack",
         [](Value& v) {
             at(at(at(v, "claims"), 0), "status") =
                 Value{Value::Object{{"proved", Value{nullptr}}}};
         },
         ""},
    };
    for (const auto& c : cases) {
        // Each case edits a fresh value, so edits never leak between cases.
        Value input = to_json_value(*document);
        c.edit(input);
        // value_or("") turns "no reason" into the empty text the cases use for it.
        EXPECT_EQ(json_values_differ(input, *document).value_or(""), c.reason) << c.what;
    }
}

}  // namespace
}  // namespace vorpa::codegen::assurance
