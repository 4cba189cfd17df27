/*
 * Tests that composing several assurance documents reports records of the same kind and name whose
 * descriptions disagree. The helpers build claims, other named records and labelled documents,
 * which are passed to collect_document_records. The tests show which fields a description
 * compares, how composition_conflict_text renders a conflict, the order conflicts come in, and the
 * JSON form of a conflict.
 */
#include "codegen/core/assurance/composition.h"

#include <gtest/gtest.h>

#include "platform/json/value_writer.h"

namespace vorpa::codegen::assurance {
namespace {

// Sets only the three fields that the conflict texts show. Every other claim field keeps its
// default.
Claim claim(std::string name, std::optional<std::string> package, std::string fingerprint) {
    Claim c;
    c.name = std::move(name);
    c.package = std::move(package);
    c.fingerprint = std::move(fingerprint);
    return c;
}

// Works for any record type with name and fingerprint members. The tests use it for Assumption,
// Specification and Facility.
template <class Record>
Record named(std::string name, std::string fingerprint) {
    Record record;
    record.name = std::move(name);
    record.fingerprint = std::move(fingerprint);
    return record;
}

// Pairs a label with a document that holds only the given claims. The label is the text that
// conflict messages print before each description.
ComposedDocument composed(std::string label, std::vector<Claim> claims = {}) {
    ComposedDocument d{std::move(label), {}};
    d.document.claims = std::move(claims);
    return d;
}

// Renders each conflict so that a test can compare whole messages instead of fields.
std::vector<std::string> texts(const std::vector<CompositionConflict>& conflicts) {
    std::vector<std::string> out;
    for (const auto& conflict : conflicts)
        out.push_back(composition_conflict_text(conflict));
    return out;
}

TEST(Composition, RecordsSharedAlikeAgreeWhateverElseDiffers) {
    Claim other = claim("C.a", "p", "f");
    other.statement = "a different statement";
    std::vector<ComposedDocument> documents{composed("a.json", {claim("C.a", "p", "f")}),
                                            composed("b.json", {other, claim("C.b", "q", "g")})};
    EXPECT_TRUE(collect_document_records(documents).empty());
}

// A conflict lists every description in document order, including ones that agree with the first.
// In the third case, a and b match, yet both are printed beside c.
TEST(Composition, ConflictsNameEveryDescriptionAgainstTheFirst) {
    struct Case {
        const char* what;
        std::vector<ComposedDocument> documents;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases{
        {"packages differ",
         {composed("a.json", {claim("C", "p", "f")}), composed("b.json", {claim("C", "q", "f")})},
         {"the claim C is described differently:\n  a.json: package p, fingerprint f\n"
          "  b.json: package q, fingerprint f"}},
        {"absent package differs from a present one",
         {composed("a.json", {claim("C", std::nullopt, "f")}),
          composed("b.json", {claim("C", "p", "f")})},
         {"the claim C is described differently:\n  a.json: package (none), fingerprint f\n"
          "  b.json: package p, fingerprint f"}},
        {"only the third differs",
         {composed("a", {claim("C", "p", "f")}), composed("b", {claim("C", "p", "f")}),
          composed("c", {claim("C", "p", "g")})},
         {"the claim C is described differently:\n  a: package p, fingerprint f\n"
          "  b: package p, fingerprint f\n  c: package p, fingerprint g"}},
        {"a document differing from itself",
         {composed("x (this project)", {claim("C", "p", "f"), claim("C", "p", "g")})},
         {"the claim C is described differently:\n  x (this project): package p, fingerprint "
          "f\n  x (this project): package p, fingerprint g"}},
    };
    // The case name is streamed so a failure shows which case broke.
    for (const Case& c : cases) {
        EXPECT_EQ(texts(collect_document_records(c.documents)), c.texts) << c.what;
    }
}

// Claims are inserted as b then a, but conflicts come sorted: the assumption kind sorts before
// claim, then a before b. The specification z appears only in b, so it adds no conflict. Facility
// ab matches in both documents, which leaves exactly three conflicts.
TEST(Composition, ConflictsComeByKindThenName) {
    ComposedDocument a = composed("a", {claim("b", "p", "1"), claim("a", "p", "1")});
    ComposedDocument b = composed("b", {claim("b", "p", "2"), claim("a", "p", "2")});
    a.document.assumptions.push_back(named<Assumption>("z", "1"));
    b.document.assumptions.push_back(named<Assumption>("z", "2"));
    // A specification named like the assumption is another record.
    b.document.specifications.push_back(named<Specification>("z", "3"));
    a.document.facilities.push_back(named<Facility>("ab", "1"));
    b.document.facilities.push_back(named<Facility>("ab", "1"));
    const auto conflicts = collect_document_records({a, b});
    ASSERT_EQ(conflicts.size(), 3u);
    EXPECT_EQ(conflicts[0].kind + " " + conflicts[0].name, "assumption z");
    EXPECT_EQ(conflicts[1].kind + " " + conflicts[1].name, "claim a");
    EXPECT_EQ(conflicts[2].kind + " " + conflicts[2].name, "claim b");
}

// In the expected compact JSON, object keys are in byte order. Each description is a [label,
// package, fingerprint] array, and a missing package is written as null.
TEST(Composition, ConflictValueHoldsDescriptionsAsTriples) {
    const auto conflicts = collect_document_records(
        {composed("a", {claim("C", "p", "f")}), composed("b", {claim("C", std::nullopt, "f")})});
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(platform::json::to_compact_string(to_json_value(conflicts[0])),
              R"({"descriptions":[["a","p","f"],["b",null,"f"]],"kind":"claim","name":"C"})");
}

}  // namespace
}  // namespace vorpa::codegen::assurance
