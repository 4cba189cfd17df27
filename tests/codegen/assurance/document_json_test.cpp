/*
 * Tests the writers of assurance documents. to_json writes pretty text with a fixed member order
 * and two-space indent, and to_compact_json writes the same content on one line. The tests also
 * cover which characters are escaped, first-match lookups by name, a panic on invalid UTF-8, and
 * to_json_value, whose objects list keys by name rather than in the written order.
 */
#include "codegen/core/assurance/document_json.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "codegen/core/assurance/document_value.h"
#include "platform/json/value.h"
#include "platform/panic.h"

namespace vorpa::codegen::assurance {
namespace {

// The five provenance values fill lean_version, lean_githash, vorpa_version, bir_version and
// runtime_abi, in the order the expected text shows. All record lists stay empty.
AssuranceDocument empty_document() {
    AssuranceDocument document;
    document.program = "demo";
    document.provenance = {"4.34.1", "abc123", "1.108.38", 3, 2};
    return document;
}

// Empty lists are written inline as [] and an absent library as null. The whole document ends with
// a newline.
TEST(AssuranceDocumentJson, EmptyDocumentIsEighteenLines) {
    const std::string text = to_json(empty_document());
    EXPECT_EQ(text,
              "{\n"
              "  \"schema_version\": 1,\n"
              "  \"program\": \"demo\",\n"
              "  \"provenance\": {\n"
              "    \"lean_version\": \"4.34.1\",\n"
              "    \"lean_githash\": \"abc123\",\n"
              "    \"vorpa_version\": \"1.108.38\",\n"
              "    \"bir_version\": 3,\n"
              "    \"runtime_abi\": 2\n"
              "  },\n"
              "  \"library\": null,\n"
              "  \"specifications\": [],\n"
              "  \"facilities\": [],\n"
              "  \"assumptions\": [],\n"
              "  \"claims\": [],\n"
              "  \"roles\": [],\n"
              "  \"exports\": []\n"
              "}\n");
    // Eighteen newlines means seventeen line breaks plus the final one.
    EXPECT_EQ(std::ranges::count(text, '\n'), 18);
    EXPECT_EQ(to_compact_json(empty_document()),
              "{\"schema_version\":1,\"program\":\"demo\",\"provenance\":{\"lean_version\":"
              "\"4.34.1\",\"lean_githash\":\"abc123\",\"vorpa_version\":\"1.108.38\","
              "\"bir_version\":3,\"runtime_abi\":2},\"library\":null,\"specifications\":[],"
              "\"facilities\":[],\"assumptions\":[],\"claims\":[],\"roles\":[],\"exports\":[]}");
}

TEST(AssuranceDocumentJson, TextsAreEscapedOnlyWhereJsonNeedsIt) {
    AssuranceDocument document = empty_document();
    document.roles.push_back({"a\nb\tc\"d\\e/\x01\x7f \u2192 \u2200", "r", true});
    const std::string text = to_json(document);
    EXPECT_NE(text.find(R"("name": "a\nb\tc\"d\\e/\u0001)"
                        "\x7f \u2192 \u2200\""),
              std::string::npos)
        << text;
}

// A one-element list opens, holds its element, and closes on separate lines, while an empty list
// stays [] on one line. The unset op_type is written as null.
TEST(AssuranceDocumentJson, ListOfOneTextTakesThreeLines) {
    AssuranceDocument document = empty_document();
    Facility facility;
    facility.name = "F";
    facility.assumptions = {"A.b"};
    // Sixty-four hex digits, the length of a SHA-256 hex digest.
    facility.fingerprint = std::string(64, 'f');
    document.facilities.push_back(facility);
    const std::string text = to_json(document);
    EXPECT_NE(text.find("      \"assumptions\": [\n        \"A.b\"\n      ],\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("      \"op_type\": null,\n      \"operations\": [],\n"),
              std::string::npos);
}

// Lookups return the first record whose name matches exactly. The duplicate C.two yields the one
// whose statement is "first". A prefix such as C.on finds nothing, and the case of the letters
// matters.
TEST(AssuranceDocumentJson, LookupsFindTheFirstOfAName) {
    AssuranceDocument document = empty_document();
    document.claims.resize(3);
    document.claims[0].name = "C.one";
    document.claims[1].name = "C.two";
    document.claims[1].statement = "first";
    document.claims[2].name = "C.two";
    document.exports.resize(2);
    document.exports[0].name = "E.b";
    document.exports[1].name = "E.B";

    ASSERT_NE(document.claim("C.two"), nullptr);
    EXPECT_EQ(document.claim("C.two")->statement, "first");
    EXPECT_EQ(document.claim("C.three"), nullptr);
    EXPECT_EQ(document.claim("C.on"), nullptr);
    EXPECT_EQ(document.export_summary("E.B"), &document.exports[1]);
    EXPECT_EQ(document.export_summary("E.b"), &document.exports[0]);
    EXPECT_EQ(document.export_summary("e.b"), nullptr);
}

// A byte sequence that is not valid UTF-8 makes the writer throw Panic instead of returning text.
TEST(AssuranceDocumentJson, InvalidUtf8IsABrokenInvariant) {
    AssuranceDocument document = empty_document();
    document.program = "bad\xff";
    EXPECT_THROW(to_json(document), Panic);
}

// Iterating the object yields keys in sorted order, not the fixed order to_json writes. An absent
// package is a null member, and the status enumeration becomes the lowercase string incomplete.
TEST(AssuranceDocumentValue, ObjectsListMembersByName) {
    Claim claim;
    claim.name = "C";
    claim.status = ClaimStatus::Incomplete;
    claim.evidence_trust.depends_on_sorry = true;
    const Value value = to_json_value(claim);
    const auto* object = value.as_object();
    ASSERT_NE(object, nullptr);
    std::vector<std::string> keys;
    for (const auto& [key, member] : *object)
        keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"assumptions", "evidence_trust", "fingerprint", "name",
                                        "package", "relation", "source", "specifications",
                                        "statement", "status", "subjects"}));
    EXPECT_TRUE(object->at("package").is_null());
    EXPECT_EQ(*object->at("status").as_string(), "incomplete");
}

}  // namespace
}  // namespace vorpa::codegen::assurance
