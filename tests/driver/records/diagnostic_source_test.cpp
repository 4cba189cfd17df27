/*
 * Checks how worker records for diagnostics, package origins, declaration sources and extern
 * requirements are read from CBOR, through the shared helpers that build encoded input. Each test
 * decodes hand-built bytes with decode<T>, which gives the value or an error, or with error_of<T>,
 * which gives only the error text. A record is taken in any key order, with tags skipped,
 * byte-string keys and chunked text. Null, undefined and absence all stand for an optional member.
 * Malformed input must fail with the exact serde-style message that semantic() wraps, so a changed
 * member order, variant name or message shows up here.
 */
#include <gtest/gtest.h>

#include "driver/records/extern_requirement.h"
#include "driver/records/source.h"
#include "error/diagnostic.h"
#include "tests/driver/records/records_test_support.h"

namespace vorpa::driver {
namespace {

using namespace vorpa::driver::test;

// The three required members of a diagnostic; each test adds, replaces or removes members from
// this base through record().
const Members kDiagnostic = {
    {"severity", text("error")}, {"kind", text("request")}, {"message", text("no such export")}};

// A null or undefined optional member must read the same as leaving it out, or a worker that
// writes null would fail.
TEST(ReadDiagnostic, OptionalMembersAbsentNullOrUndefined) {
    // Members in declaration order: severity, kind, message, then file, position and declaration,
    // all empty.
    const error::Diagnostic bare{error::Severity::Error, error::DiagnosticKind::Request,
                                 "no such export",       std::nullopt,
                                 std::nullopt,           std::nullopt};
    // The first form has no optional members, the second sets all three to null, the third sets
    // all three to undefined.
    for (const std::string& form :
         {record(kDiagnostic),
          record(kDiagnostic, {{"file", kNull}, {"position", kNull}, {"declaration", kNull}}),
          record(kDiagnostic,
                 {{"file", kUndefined}, {"position", kUndefined}, {"declaration", kUndefined}})}) {
        EXPECT_EQ(decode<error::Diagnostic>(form), bare);
    }
    // In another order than the worker's, with a byte-string key and tags.
    const auto full = decode<error::Diagnostic>(
        entries({{text("declaration"), text("Demo.f")},
                 {bytes("severity"), tag(9) + text("information")},
                 {text("position"), record({{"column", integer(4)}, {"line", integer(0)}})},
                 {text("message"), kIndefiniteText + text("two ") + text("chunks") + kBreak},
                 {text("kind"), text("adapter")},
                 {text("file"), text("Demo.lean")}}));
    EXPECT_EQ(full,
              (error::Diagnostic{error::Severity::Information, error::DiagnosticKind::Adapter,
                                 "two chunks", "Demo.lean", error::Position{0, 4}, "Demo.f"}));
}

TEST(ReadDiagnostic, RefusesMalformedDiagnostics) {
    struct Case {
        std::string input;
        std::string error;
    };
    // Severity and kind must match exactly, so `Error` fails on case. A byte string is taken as a
    // key (see above) but not as a variant value. Removing kind and message reports only `kind`,
    // the first missing member in declaration order. The duplicate case stops at the second
    // `severity` key before the map's four entries run out. 4294967296 is 2^32, one past the u32
    // range. A tag in front of null is refused, unlike a plain null.
    const Case cases[] = {
        {record(kDiagnostic, {{"severity", text("Error")}}),
         semantic("unknown variant `Error`, expected one of `error`, `warning`, `information`")},
        {record(kDiagnostic, {{"severity", bytes("error")}}),
         semantic("invalid type: bytes, expected enum")},
        {record(kDiagnostic, {{"kind", text("linker")}}),
         semantic("unknown variant `linker`, expected one of `lean`, `project`, `request`, "
                  "`adapter`")},
        {record(kDiagnostic, {}, {"kind", "message"}), semantic("missing field `kind`")},
        {record(kDiagnostic, {{"code", text("E1")}}),
         semantic("unknown field `code`, expected one of `severity`, `kind`, `message`, `file`, "
                  "`position`, `declaration`")},
        {map(4) + text("severity") + text("error") + text("severity"),
         semantic("duplicate field `severity`")},
        {record(kDiagnostic,
                {{"position", record({{"line", integer(1)}, {"column", integer(4294967296)}})}}),
         semantic("invalid value: integer `4294967296`, expected u32")},
        {record(kDiagnostic, {{"position", record({{"line", integer(1)}, {"row", integer(1)}})}}),
         semantic("unknown field `row`, expected `line` or `column`")},
        {record(kDiagnostic, {{"file", tag(1) + kNull}}),
         semantic("invalid type: null, expected string")},
        {record(kDiagnostic, {{"message", bytes("text")}}),
         semantic("invalid type: bytes, expected string")},
    };
    for (const Case& c : cases) {
        // Printing the input bytes on failure shows which case broke.
        EXPECT_EQ(error_of<error::Diagnostic>(c.input), c.error) << testing::PrintToString(c.input);
    }
    // A byte string read as a sequence yields its bytes as integers, so byte 7 is refused as an
    // element that should be a struct.
    EXPECT_EQ(error_of<std::vector<error::Diagnostic>>(bytes("\x07")),
              semantic("invalid type: integer `7`, expected struct Diagnostic"));
    // By the same reading, an empty byte string is an empty sequence.
    EXPECT_EQ(decode<std::vector<error::Diagnostic>>(bytes("")), std::vector<error::Diagnostic>{});
}

// An origin variant is read from its bare name when it carries no data, or from a one-entry map
// whose value is a record or an array.
TEST(ReadPackageOrigin, ReadsEveryVariantInEveryForm) {
    struct Case {
        std::string input;
        PackageOrigin expected;
    };
    // The array form of Git is url then rev, and the hand-built case spells the map by hand so
    // that its variant key can be a byte string.
    const Case cases[] = {
        {text("root"), {PackageOrigin::Root{}}},
        {tag(3) + text("toolchain"), {PackageOrigin::Toolchain{}}},
        {variant("path", record({{"dir", text("../util")}})), {PackageOrigin::Path{"../util"}}},
        {variant("path", elements({text("../util")})), {PackageOrigin::Path{"../util"}}},
        // The worker writes `rev` first; the array form follows the declaration order.
        {variant("git", record({{"rev", text("abc")}, {"url", text("https://x")}})),
         {PackageOrigin::Git{"https://x", "abc"}}},
        {variant("git", elements({text("https://x"), text("abc")})),
         {PackageOrigin::Git{"https://x", "abc"}}},
        {map(1) + bytes("git") + record({{"url", text("u")}, {"rev", text("r")}}),
         {PackageOrigin::Git{"u", "r"}}},
    };
    for (const Case& c : cases) {
        const auto read = decode<PackageOrigin>(c.input);
        // decode returns an expected, so a failed read must stop the case before *read is
        // dereferenced.
        ASSERT_TRUE(read) << read.error().text() << " " << testing::PrintToString(c.input);
        EXPECT_EQ(*read, c.expected);
    }
}

TEST(ReadPackageOrigin, RefusesMalformedOrigins) {
    struct Case {
        std::string input;
        std::string error;
    };
    // Missing members are reported in declaration order, so an empty Git map names `url` before
    // `rev`. The array form must have exactly as many elements as the variant has members. A bare
    // name is taken only for unit variants, and a map with two entries is refused as an enum.
    const Case cases[] = {
        {variant("path", map(0)), semantic("missing field `dir`")},
        {variant("git", record({{"url", text("u")}})), semantic("missing field `rev`")},
        {variant("git", map(0)), semantic("missing field `url`")},
        {variant("git", record({{"url", text("u")}, {"rev", text("r")}, {"branch", text("b")}})),
         semantic("unknown field `branch`, expected `url` or `rev`")},
        {variant("path", array(0)),
         semantic("invalid length 0, expected struct variant PackageOrigin::Path with 1 element")},
        {variant("git", elements({text("u")})),
         semantic("invalid length 1, expected struct variant PackageOrigin::Git with 2 elements")},
        {variant("git", text("u")),
         semantic("invalid type: string \\\"u\\\", expected struct variant PackageOrigin::Git")},
        {text("path"),
         semantic("invalid type: unit variant, expected struct variant PackageOrigin::Path")},
        {map(2) + text("root") + kNull + text("toolchain") + kNull,
         semantic("invalid type: map, expected enum")},
        {text("Root"),
         semantic("unknown variant `Root`, expected one of `root`, `path`, `git`, `toolchain`")},
        {bytes("root"), semantic("invalid type: bytes, expected enum")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of<PackageOrigin>(c.input), c.error) << testing::PrintToString(c.input);
    }
}

// Declaration sources pair a location with an optional range; a range's members are themselves
// line and column records.
TEST(ReadSources, ReadsAndRefusesLocationsRangesAndEntries) {
    // The value location() is expected to encode: package demo at the root origin and file
    // Demo.lean.
    const SourceLocation demo{"demo", {PackageOrigin::Root{}}, "Demo.lean"};
    EXPECT_EQ(decode<DeclSource>(record({{"location", location()}, {"range", kNull}})),
              (DeclSource{demo, std::nullopt}));
    // `end` comes before `start` in the input, yet Range{{1, 1}, {2, 9}} is start 1:1 and end 2:9.
    EXPECT_EQ(
        decode<SourceEntry>(record(
            {{"name", text("f")},
             {"source",
              record({{"range",
                       record({{"end", record({{"line", integer(2)}, {"column", integer(9)}})},
                               {"start", record({{"line", integer(1)}, {"column", integer(1)}})}})},
                      {"location", location()}})}})),
        (SourceEntry{"f", {demo, Range{{1, 1}, {2, 9}}}}));
    struct Case {
        std::string input;
        std::string error;
    };
    // A present range must be a full record: a null `start` is refused rather than taken as
    // absent, and a missing `end` is an error.
    const Case sources[] = {
        {record({{"range", kNull}}), semantic("missing field `location`")},
        {record({{"location", record({{"path", text("A.lean")}})}}),
         semantic("missing field `package`")},
        {record({{"location", location()}, {"range", record({{"start", kNull}})}}),
         semantic("invalid type: null, expected map")},
        {record({{"location", location()},
                 {"range",
                  record({{"start", record({{"line", integer(1)}, {"column", integer(1)}})}})}}),
         semantic("missing field `end`")},
    };
    for (const Case& c : sources) {
        EXPECT_EQ(error_of<DeclSource>(c.input), c.error) << testing::PrintToString(c.input);
    }
    // The source of an entry is required, so null there is refused as a type error.
    EXPECT_EQ(error_of<SourceEntry>(record({{"name", text("f")}, {"source", kNull}})),
              semantic("invalid type: null, expected map"));
    // As with diagnostics, byte 3 of a byte string is refused as a sequence element.
    EXPECT_EQ(error_of<std::vector<SourceEntry>>(bytes("\x03")),
              semantic("invalid type: integer `3`, expected struct SourceEntry"));
}

// The required members of an extern requirement: a standard entry for the c backend, one
// parameter, and an object result.
const Members kExternRequirement = {
    {"declaration", text("Demo.now")},
    {"entry", variant("standard", record({{"backend", text("c")}, {"symbol", text("demo_now")}}))},
    {"params",
     elements({record({{"var", integer(1)}, {"ty", text("object")}, {"borrow", kFalse}})})},
    {"result", text("object")},
};

TEST(ReadExternRequirement, ReadsWithAndWithoutItsOptionalMembers) {
    // Members in declaration order: operation, declaration, entry, lean_type, params, result,
    // source and facade, with every optional member empty.
    const ExternRequirement bare{std::nullopt,
                                 "Demo.now",
                                 {bir::ExternEntry::Standard{"c", "demo_now"}},
                                 std::nullopt,
                                 {{1, bir::IrType::Object, false}},
                                 bir::IrType::Object,
                                 std::nullopt,
                                 std::nullopt};
    EXPECT_EQ(decode<ExternRequirement>(record(kExternRequirement)), bare);
    // Null and undefined can be mixed across the optional members and still all read as absent.
    EXPECT_EQ(decode<ExternRequirement>(record(kExternRequirement, {{"operation", kNull},
                                                                    {"lean_type", kNull},
                                                                    {"source", kUndefined},
                                                                    {"facade", kNull}})),
              bare);
    ExternRequirement full = bare;
    full.operation = OperationRef{"Demo.clock"};
    full.lean_type = "IO UInt64";
    // The source record carries only a location, so its range reads as absent.
    full.source = DeclSource{{"demo", {PackageOrigin::Root{}}, "Demo.lean"}, std::nullopt};
    // An empty type parameter list, one erased parameter, and a result of IO over UInt64.
    full.facade = FacadeSignature{
        {}, {{FacadeParam::Erased{}}}, {FacadeType::Io{FacadeType{FacadeType::Builtin::UInt64}}}};
    EXPECT_EQ(
        decode<ExternRequirement>(record(
            kExternRequirement, {{"operation", record({{"facility", text("Demo.clock")}})},
                                 {"lean_type", text("IO UInt64")},
                                 {"source", record({{"location", location()}})},
                                 {"facade", record({{"type_params", array(0)},
                                                    {"params", elements({text("erased")})},
                                                    {"result", variant("io", text("uint64"))}})}})),
        full);
}

TEST(ReadExternRequirement, RefusesMalformedRequirements) {
    struct Case {
        std::string input;
        std::string error;
    };
    // Removing declaration and entry names only `declaration`, the first missing member. `symbol`
    // belongs to the entry, not to the requirement. A facade with only params is refused for
    // `type_params` before `result`, again in declaration order.
    const Case cases[] = {
        {record(kExternRequirement, {{"operation", map(0)}}), semantic("missing field `facility`")},
        {record(kExternRequirement, {}, {"params"}), semantic("missing field `params`")},
        {record(kExternRequirement, {}, {"declaration", "entry"}),
         semantic("missing field `declaration`")},
        {record(kExternRequirement, {{"symbol", text("demo_now")}}),
         semantic("unknown field `symbol`, expected one of `operation`, `declaration`, `entry`, "
                  "`lean_type`, `params`, `result`, `source`, `facade`")},
        {record(kExternRequirement,
                {{"operation", record({{"facility", text("F")}, {"symbol", text("s")}})}}),
         semantic("unknown field `symbol`, expected `facility`")},
        {record(kExternRequirement, {{"entry", text("standard")}}),
         semantic("invalid type: unit variant, expected struct variant ExternEntry::Standard")},
        {record(kExternRequirement, {{"params", bytes("\x01")}}),
         semantic("invalid type: integer `1`, expected struct Param")},
        {record(kExternRequirement, {{"facade", record({{"params", array(0)}})}}),
         semantic("missing field `type_params`")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of<ExternRequirement>(c.input), c.error) << testing::PrintToString(c.input);
    }
    // A top-level list of requirements is refused element by element, as with diagnostics.
    EXPECT_EQ(error_of<std::vector<ExternRequirement>>(bytes("\x01")),
              semantic("invalid type: integer `1`, expected struct ExternRequirement"));
}

}  // namespace
}  // namespace vorpa::driver
