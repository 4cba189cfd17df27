/*
 * Checks that the assurance records, and every record kind nested in them, decode from their
 * binary encoding to exactly the expected values, and that malformed input is refused with an
 * exact error text. Constant member sets describe one minimal valid record of each kind. Tests
 * derive variants from them with record(members, overrides, removals): the second list replaces or
 * adds members and the third drops them. Shapes that need repeated keys or indefinite-length maps
 * are assembled from the support helpers directly. Decoding goes through decode<T>, and failures
 * through error_of<T>.
 */
#include <gtest/gtest.h>

#include <functional>

#include "driver/records/assurance.h"
#include "tests/driver/records/records_test_support.h"

namespace vorpa::driver {
namespace {

using namespace vorpa::driver::test;

// Minimal valid spec; its null definition decodes to an absent definition, as the expected value
// in the first test shows.
const Members kSpec = {
    {"name", text("Demo.Spec.s")}, {"kind", text("vorpa.property")},
    {"statement", text("Prop")},   {"definition", kNull},
    {"origin", bare_origin()},     {"fingerprint_material", text("spec vorpa.property")},
    {"dependencies", array(0)}};

// depends_on_sorry is true, so a decoded flag cannot be confused with a default false.
const Members kEvidenceTrust = {{"axioms", elements({text("propext")})},
                                {"depends_on_sorry", kTrue}};

// Minimal valid claim; subjects and dependencies each hold one name, so list decoding is exercised
// with non-empty lists.
const Members kClaim = {{"evidence", text("Demo.t")},
                        {"relation", text("vorpa.satisfies")},
                        {"subjects", elements({text("Demo.f")})},
                        {"specs", array(0)},
                        {"statement", text("Demo.f 0 = 0")},
                        {"assumptions", array(0)},
                        {"evidence_trust", record(kEvidenceTrust)},
                        {"origin", bare_origin()},
                        {"fingerprint_material", text("claim vorpa.satisfies")},
                        {"dependencies", elements({text("Demo.f")})}};

// kind is the bare text "extern", the payload-less form of FacilityKind.
const Members kFacility = {{"name", text("Demo.clock")},
                           {"id", text("demo.clock")},
                           {"kind", text("extern")},
                           {"origin", bare_origin()},
                           {"fingerprint_material", text("facility demo.clock")},
                           {"dependencies", array(0)}};

// reachable is a real boolean; the malformed cases show that the integer 1 is refused in its
// place.
const Members kOperation = {
    {"name", text("Demo.now")},   {"facility", text("Demo.clock")},
    {"symbol", text("demo_now")}, {"reachable", kFalse},
    {"origin", bare_origin()},    {"fingerprint_material", text("operation demo_now")},
    {"dependencies", array(0)}};

// No definition member here, and the expected value gives an absent definition, so a missing key
// reads the same as null.
const Members kAssumption = {{"name", text("Demo.mono")},
                             {"facility", text("Demo.clock")},
                             {"statement", text("True")},
                             {"origin", bare_origin()},
                             {"fingerprint_material", text("assumption")},
                             {"dependencies", array(0)}};

const Members kRole = {{"name", text("Demo.f")},
                       {"role", text("vorpa.implementation")},
                       {"exported", kTrue},
                       {"origin", bare_origin()}};

// No declaration member, so it decodes to an absent declaration; the kind text selects the
// LibraryVersion variant.
const Members kViolation = {{"kind", text("library_version")},
                            {"message", text("the library writes format 2")}};

// Every top-level member is present, with a null library and empty lists; decoded, this equals a
// default-constructed Assurance.
Members assurance_members() {
    return {{"library", kNull},       {"specs", array(0)},       {"claims", array(0)},
            {"facilities", array(0)}, {"operations", array(0)},  {"assumptions", array(0)},
            {"roles", array(0)},      {"definitions", array(0)}, {"violations", array(0)}};
}

// The decoded form of bare_origin(): module "Demo" with both optional parts absent.
const RecordOrigin kBareOrigin{"Demo", std::nullopt, std::nullopt};

TEST(ReadAssurance, ReadsTheSameWhateverTheKeyOrderAndMapForm) {
    const Members full = {
        {"library", record({{"package", text("vorpa")}, {"schema_version", integer(1)}})},
        {"specs", elements({record(kSpec)})},
        {"claims", elements({record(kClaim)})},
        {"facilities", elements({record(kFacility)})},
        {"operations", elements({record(kOperation)})},
        {"assumptions", elements({record(kAssumption)})},
        {"roles", elements({record(kRole)})},
        {"definitions", elements({record({{"name", text("Demo.f")},
                                          {"material", text("def Demo.f")},
                                          {"dependencies", array(0)}})})},
        {"violations", elements({record(kViolation)})},
    };
    // Aggregate initialization is positional, so each braced list below follows its record's
    // member declaration order.
    Assurance expected;
    // schema_version 1 fills the numeric field; values beyond the u32 range are refused in the
    // malformed cases.
    expected.library = AssuranceLibrary{"vorpa", 1};
    expected.specs = {{"Demo.Spec.s",
                       "vorpa.property",
                       "Prop",
                       std::nullopt,
                       kBareOrigin,
                       "spec vorpa.property",
                       {}}};
    expected.claims = {{"Demo.t",
                        "vorpa.satisfies",
                        {"Demo.f"},
                        {},
                        "Demo.f 0 = 0",
                        {},
                        {{"propext"}, true},
                        kBareOrigin,
                        "claim vorpa.satisfies",
                        {"Demo.f"}}};
    // The text "extern" becomes the Extern alternative of FacilityKind.
    expected.facilities = {{"Demo.clock",
                            "demo.clock",
                            {FacilityKind::Extern{}},
                            kBareOrigin,
                            "facility demo.clock",
                            {}}};
    expected.operations = {
        {"Demo.now", "Demo.clock", "demo_now", false, kBareOrigin, "operation demo_now", {}}};
    expected.assumptions = {
        {"Demo.mono", "Demo.clock", "True", std::nullopt, kBareOrigin, "assumption", {}}};
    expected.roles = {{"Demo.f", "vorpa.implementation", true, kBareOrigin}};
    expected.definitions = {{"Demo.f", "def Demo.f", {}}};
    expected.violations = {
        {ViolationKind::LibraryVersion, std::nullopt, "the library writes format 2"}};

    // Hand-built indefinite-length map holding the members in reverse order and closed by kBreak.
    std::string indefinite = kIndefiniteMap;
    for (auto it = full.rbegin(); it != full.rend(); ++it) {
        indefinite += text(it->first) + it->second;
    }
    indefinite += kBreak;
    // Three encodings of the same value: a definite map in order, a definite map reversed, and the
    // indefinite map behind tag 55799. All must decode equal, so neither key order, length form
    // nor a leading tag may change the result.
    for (const std::string& form :
         {record(full), record({full.rbegin(), full.rend()}), tag(55799) + indefinite}) {
        // ASSERT stops at the first form that fails, after printing its error text.
        const auto read = decode<Assurance>(form);
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_EQ(*read, expected);
    }
}

TEST(ReadAssurance, LibraryAbsentNullOrUndefined) {
    // library absent, null or undefined each decode to no library; with empty lists everywhere the
    // whole value equals Assurance{}.
    for (const std::string& form :
         {record(assurance_members()), record(assurance_members(), {}, {"library"}),
          record(assurance_members(), {{"library", kUndefined}})}) {
        EXPECT_EQ(decode<Assurance>(form), Assurance{});
    }
}

TEST(ReadAssurance, ReadsFacilityKindsInTheirForms) {
    // async carries the operation type and its operation names, kept in order.
    const FacilityKind async{FacilityKind::Async{"Demo.Op", {"Demo.Op.a", "Demo.Op.b"}}};
    const std::string operations = elements({text("Demo.Op.a"), text("Demo.Op.b")});
    struct Case {
        std::string input;
        FacilityKind expected;
    };
    // extern is read from bare text. async is read from a one-entry map whose value is either a
    // record with its keys in any order or a two-element sequence of type then operations. A tag
    // before the whole variant is skipped.
    const Case cases[] = {
        {text("extern"), {FacilityKind::Extern{}}},
        {tag(1) +
             variant("async", record({{"op_type", text("Demo.Op")}, {"operations", operations}})),
         async},
        {variant("async", record({{"operations", operations}, {"op_type", text("Demo.Op")}})),
         async},
        {variant("async", elements({text("Demo.Op"), operations})), async},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode<FacilityKind>(c.input), c.expected) << testing::PrintToString(c.input);
    }
}

// One malformed input, or more, of every record kind of the assurance records, with the
// exact text of its error.
TEST(ReadAssurance, RefusesMalformedRecordsOfEveryKind) {
    using Reader = std::function<std::string(const std::string&)>;
    struct Case {
        const char* kind;
        // read is error_of<T> for the type under test and returns its error text; the
        // ViolationKind cases use AssuranceViolation because the kind is read as one of its
        // members.
        Reader read;
        std::string input;
        // semantic(...) is used for field and type mismatches; non-boolean values are instead
        // reported by expected_bool_at with a byte offset.
        std::string error;
    };
    // The prefix is a two-member map up to the key of the boolean member; the integer 1 follows
    // it, so the reported offset equals the prefix length, where that value starts.
    const std::string sorry_prefix = map(2) + text("axioms") + array(0) + text("depends_on_sorry");
    const std::string reachable_prefix = map(2) + text("name") + text("f") + text("reachable");
    // Same construction for the exported boolean of roles, after reachable for operations.
    const std::string exported_prefix = map(2) + text("name") + text("f") + text("exported");
    // The cases fix several rules. With two required fields missing, only `specs` is named.
    // Duplicate keys are refused. 4294967296, one past the largest u32, is out of range. Unknown
    // fields and variants list every accepted name. A tag inside the async payload is refused,
    // though a tag before the variant is skipped. extern must be bare text and async must not be.
    // A byte string where a list is expected is read as a list of integers, so its first byte
    // surfaces in the error.
    const Case cases[] = {
        {"Assurance", error_of<Assurance>,
         record(assurance_members(), {}, {"specs", "definitions"}),
         semantic("missing field `specs`")},
        {"Assurance", error_of<Assurance>,
         map(2) + text("library") + kNull + text("library") + kNull,
         semantic("duplicate field `library`")},
        {"Assurance", error_of<Assurance>, record(assurance_members(), {{"claims", bytes("\x01")}}),
         semantic("invalid type: integer `1`, expected struct ClaimRecord")},
        {"Assurance", error_of<Assurance>,
         record(assurance_members(), {{"library", tag(1) + kNull}}),
         semantic("invalid type: null, expected map")},
        {"AssuranceLibrary", error_of<AssuranceLibrary>,
         record({{"package", text("vorpa")}, {"schema_version", integer(1)}, {"path", text("x")}}),
         semantic("unknown field `path`, expected `package` or `schema_version`")},
        {"AssuranceLibrary", error_of<AssuranceLibrary>,
         record({{"package", text("vorpa")}, {"schema_version", integer(4294967296)}}),
         semantic("invalid value: integer `4294967296`, expected u32")},
        {"AssuranceLibrary", error_of<AssuranceLibrary>,
         record({{"package", text("vorpa")}, {"schema_version", negative(0)}}),
         semantic("unexpected negative integer")},
        {"RecordOrigin", error_of<RecordOrigin>, record({{"package", kNull}}),
         semantic("missing field `module`")},
        {"RecordOrigin", error_of<RecordOrigin>,
         record({{"module", text("M")}, {"source", record({{"range", kNull}})}}),
         semantic("missing field `location`")},
        {"SpecRecord", error_of<SpecRecord>, record(kSpec, {}, {"kind", "origin"}),
         semantic("missing field `kind`")},
        {"SpecRecord", error_of<SpecRecord>, elements({text("Demo.Spec.s")}),
         semantic("invalid type: sequence, expected map")},
        {"SpecRecord", error_of<SpecRecord>, record(kSpec, {{"definition", integer(0)}}),
         semantic("invalid type: integer `0`, expected string")},
        {"SpecRecord", error_of<SpecRecord>,
         map(2) + text("definition") + kNull + text("definition") + kNull,
         semantic("duplicate field `definition`")},
        {"ClaimRecord", error_of<ClaimRecord>, record(kClaim, {}, {"assumptions"}),
         semantic("missing field `assumptions`")},
        {"ClaimRecord", error_of<ClaimRecord>, record(kClaim, {{"status", text("proved")}}),
         semantic("unknown field `status`, expected one of `evidence`, `relation`, `subjects`, "
                  "`specs`, `statement`, `assumptions`, `evidence_trust`, `origin`, "
                  "`fingerprint_material`, `dependencies`")},
        {"EvidenceTrust", error_of<EvidenceTrust>, sorry_prefix + integer(1),
         expected_bool_at(sorry_prefix.size())},
        {"EvidenceTrust", error_of<EvidenceTrust>, record(kEvidenceTrust, {{"sorry", kFalse}}),
         semantic("unknown field `sorry`, expected `axioms` or `depends_on_sorry`")},
        {"FacilityRecord", error_of<FacilityRecord>, record(kFacility, {{"form", text("extern")}}),
         semantic("unknown field `form`, expected one of `name`, `id`, `kind`, `origin`, "
                  "`fingerprint_material`, `dependencies`")},
        {"FacilityKind", error_of<FacilityKind>, text("Extern"),
         semantic("unknown variant `Extern`, expected `extern` or `async`")},
        {"FacilityKind", error_of<FacilityKind>, variant("async", elements({text("Demo.Op")})),
         semantic("invalid length 1, expected struct variant FacilityKind::Async with 2 elements")},
        {"FacilityKind", error_of<FacilityKind>,
         variant("async", tag(1) + record({{"op_type", text("Op")}, {"operations", array(0)}})),
         semantic("invalid type: enum, expected struct variant FacilityKind::Async")},
        {"FacilityKind", error_of<FacilityKind>,
         map(2) + text("extern") + kNull + text("async") + kNull,
         semantic("invalid type: map, expected enum")},
        {"FacilityKind", error_of<FacilityKind>, kIndefiniteMap + text("extern") + kNull + kBreak,
         semantic("invalid type: map, expected enum")},
        {"FacilityKind", error_of<FacilityKind>,
         variant(
             "async",
             record({{"op_type", text("Op")}, {"operations", array(0)}, {"instance", text("i")}})),
         semantic("unknown field `instance`, expected `op_type` or `operations`")},
        {"FacilityKind", error_of<FacilityKind>, text("async"),
         semantic("invalid type: unit variant, expected struct variant FacilityKind::Async")},
        {"FacilityKind", error_of<FacilityKind>, variant("extern", kNull),
         semantic("invalid type: null, expected unit variant")},
        {"OperationRecord", error_of<OperationRecord>, reachable_prefix + integer(1),
         expected_bool_at(reachable_prefix.size())},
        {"OperationRecord", error_of<OperationRecord>, record(kOperation, {{"entry", kNull}}),
         semantic("unknown field `entry`, expected one of `name`, `facility`, `symbol`, "
                  "`reachable`, `origin`, `fingerprint_material`, `dependencies`")},
        {"AssumptionRecord", error_of<AssumptionRecord>,
         record(kAssumption, {{"kind", text("vorpa.model")}}),
         semantic("unknown field `kind`, expected one of `name`, `facility`, `statement`, "
                  "`definition`, `origin`, `fingerprint_material`, `dependencies`")},
        {"AssumptionRecord", error_of<AssumptionRecord>, record(kAssumption, {}, {"statement"}),
         semantic("missing field `statement`")},
        {"RoleRecord", error_of<RoleRecord>, record(kRole, {{"module", text("Demo")}}),
         semantic("unknown field `module`, expected one of `name`, `role`, `exported`, `origin`")},
        {"RoleRecord", error_of<RoleRecord>,
         elements({text("Demo.f"), text("vorpa.model"), kTrue, bare_origin()}),
         semantic("invalid type: sequence, expected map")},
        {"RoleRecord", error_of<RoleRecord>, exported_prefix + integer(1),
         expected_bool_at(exported_prefix.size())},
        {"DefinitionRecord", error_of<DefinitionRecord>,
         record({{"name", text("Demo.f")}, {"dependencies", array(0)}}),
         semantic("missing field `material`")},
        {"DefinitionRecord", error_of<DefinitionRecord>,
         record({{"name", text("f")}, {"material", text("m")}, {"dependencies", map(0)}}),
         semantic("invalid type: map, expected array")},
        {"AssuranceViolation", error_of<AssuranceViolation>, record(kViolation, {}, {"message"}),
         semantic("missing field `message`")},
        {"AssuranceViolation", error_of<AssuranceViolation>,
         record(kViolation, {{"code", text("VRP0701")}}),
         semantic("unknown field `code`, expected one of `kind`, `declaration`, `message`")},
        {"ViolationKind", error_of<AssuranceViolation>,
         record(kViolation, {{"kind", text("library")}}),
         semantic("unknown variant `library`, expected one of `malformed_record`, "
                  "`dangling_reference`, `invalid_claim`, `not_in_statement`, `duplicate_id`, "
                  "`facility_mismatch`, `async_interface`, `library_version`, "
                  "`metadata_only_dependency`")},
        {"ViolationKind", error_of<AssuranceViolation>,
         record(kViolation, {{"kind", bytes("library_version")}}),
         semantic("invalid type: bytes, expected enum")},
        // Lists of every record kind given as a byte string.
        {"SpecRecord", error_of<std::vector<SpecRecord>>, bytes("\x07"),
         semantic("invalid type: integer `7`, expected struct SpecRecord")},
        {"FacilityRecord", error_of<std::vector<FacilityRecord>>, bytes("\x01"),
         semantic("invalid type: integer `1`, expected struct FacilityRecord")},
        {"OperationRecord", error_of<std::vector<OperationRecord>>, bytes("\x01"),
         semantic("invalid type: integer `1`, expected struct OperationRecord")},
        {"AssumptionRecord", error_of<std::vector<AssumptionRecord>>, bytes("\x01"),
         semantic("invalid type: integer `1`, expected struct AssumptionRecord")},
        {"RoleRecord", error_of<std::vector<RoleRecord>>, bytes("\x05"),
         semantic("invalid type: integer `5`, expected struct RoleRecord")},
        {"DefinitionRecord", error_of<std::vector<DefinitionRecord>>, bytes("\x01"),
         semantic("invalid type: integer `1`, expected struct DefinitionRecord")},
        {"AssuranceViolation", error_of<std::vector<AssuranceViolation>>, bytes("\x01"),
         semantic("invalid type: integer `1`, expected struct AssuranceViolation")},
    };
    // Each failure is labelled with its kind and the printed input bytes.
    for (const Case& c : cases) {
        EXPECT_EQ(c.read(c.input), c.error) << c.kind << " " << testing::PrintToString(c.input);
    }
}

TEST(ReadAssurance, ViolationKindsReadInTheirCodeOrder) {
    // Index i must decode to ViolationKind value i, so this list and the enumeration can only be
    // reordered together.
    const char* const names[] = {
        "malformed_record", "dangling_reference", "invalid_claim",
        "not_in_statement", "duplicate_id",       "facility_mismatch",
        "async_interface",  "library_version",    "metadata_only_dependency"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        // declaration is set as well, showing the optional member is read when present alongside
        // each kind.
        const auto violation = decode<AssuranceViolation>(
            record(kViolation, {{"kind", text(names[i])}, {"declaration", text("Demo.f")}}));
        ASSERT_TRUE(violation) << violation.error().text();
        EXPECT_EQ(violation->kind, static_cast<ViolationKind>(i)) << names[i];
        EXPECT_EQ(violation->declaration, "Demo.f");
    }
}

}  // namespace
}  // namespace vorpa::driver
