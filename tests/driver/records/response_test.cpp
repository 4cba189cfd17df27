/*
 * Tests reading a worker response, and the records inside it, from CBOR payloads, as well as the
 * separate program that dumps a payload as JSON. The fixture tests decode prebuilt payloads and
 * compare them with records built by hand, such as expected_success. The hand-made payloads are
 * put together with record over Members lists (empty_success, toolchain_members, response_members)
 * and varied by replacing or dropping keys. Each variation is checked against the exact text of
 * the reader's error through error_of. The dump tests run the dump program as a child process and
 * compare its output with golden JSON files. Fixture, dump and program paths come from
 * compile-time macros.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "driver/records/response.h"
#include "tests/driver/records/records_test_support.h"
#include "tests/helpers/run_program.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::driver {
namespace {

using namespace vorpa::driver::test;
using bir::IrType;

// Builds a declaration source in the root package's Demo.lean, spanning from column 1 of
// first_line to last_column of last_line. For example, (8, 9, 31) gives 8:1 to 9:31.
DeclSource demo_source(std::uint32_t first_line, std::uint32_t last_line,
                       std::uint32_t last_column) {
    return {{"demo", {PackageOrigin::Root{}}, "Demo.lean"},
            Range{{first_line, 1}, {last_line, last_column}}};
}

FacadeType builtin(FacadeType::Builtin type) {
    return {type};
}

// What tests/fixtures/responses/success.json describes.
Success expected_success() {
    // The URL and rev strings are compared verbatim with the fixture's git origin. The origin is
    // shared by the clock module node, the extern requirement and the facility below.
    const PackageOrigin clock_origin{PackageOrigin::Git{
        "https://example.org/clock.git", "5b1f0c9e7a2d4b6c8e0f1a3b5c7d9e1f2a4b6c8d"}};
    const SourceLocation clock_file{"clock", clock_origin, "Demo/Clock.lean"};
    const DeclSource now_source{clock_file, Range{{12, 1}, {13, 41}}};
    const bir::ExternEntry now_entry{bir::ExternEntry::Standard{"c", "demo_clock_now"}};
    // The one parameter, numbered 1, taken by both Demo.Clock.now and main, and listed again as
    // the params of the extern requirement.
    const bir::Param world{1, IrType::Object, false};
    // Small builders that keep the declaration bodies below readable. num keeps the digits as a
    // string, so a literal is compared by its text rather than by its value.
    const auto let = [](std::uint32_t var, IrType ty, bir::Expr expr) {
        return bir::Stmt{bir::Stmt::Let{var, ty, std::move(expr)}};
    };
    const auto var = [](std::uint32_t index) { return bir::Arg{bir::Arg::Var{index}}; };
    const auto ret = [&](std::uint32_t index) {
        return bir::Terminator{bir::Terminator::Ret{var(index)}};
    };
    const auto num = [](std::string digits) {
        return bir::Expr{bir::Expr::Lit{{bir::Literal::Num{std::move(digits)}}}};
    };

    Success s;
    s.root_modules = {"Demo"};
    // Six native symbols and one module initializer. The members are vectors, and vector equality
    // depends on order, so the order here must match the fixture.
    s.oracle = {{{"Demo.pair", "l_Demo_pair"},
                 {"IO.Error.toString", "l_IO_Error_toString"},
                 {"Nat.reprFast", "l_Nat_reprFast"},
                 {"Int.repr", "l_Int_repr"},
                 {"IO.userError", "l_IO_userError"},
                 {"main", "_lean_main"}},
                {{"Demo", "initialize_demo_Demo"}}};
    const std::vector<std::string> demo_imports = {"Init.Prelude", "Util", "Demo.Clock",
                                                   "Demo.Internal"};
    // Five nodes, one for each kind of source: a toolchain origin, a path origin, a git origin
    // through clock_file, no source at all for Demo.Internal, and the root package.
    s.module_graph = {
        {"Init.Prelude",
         {},
         SourceLocation{"lean", {PackageOrigin::Toolchain{}}, "Init/Prelude.lean"}},
        {"Util",
         {"Init.Prelude"},
         SourceLocation{"util", {PackageOrigin::Path{"../util"}}, "Util.lean"}},
        {"Demo.Clock", {"Init.Prelude"}, clock_file},
        {"Demo.Internal", {"Init.Prelude"}, std::nullopt},
        {"Demo", demo_imports, SourceLocation{"demo", {PackageOrigin::Root{}}, "Demo.lean"}},
    };
    s.input_files = {"../util/Util.lean",  "../util/lakefile.toml", "Demo.lean",
                     "lake-manifest.json", "lakefile.toml",         "lean-toolchain"};
    // Bridge IR version 3, two modules with their imports, and three declarations: an extern for
    // the clock, Demo.pair building constructor objects, and main calling the clock. The four
    // numbers of the Demo.Handle.mk CtorInfo are the same as the tag, size, usize and ssize of its
    // CtorDecl in the interface below.
    s.bir = {
        3,
        {{"Demo.Clock", {"Init.Prelude"}, {}}, {"Demo", demo_imports, {}}},
        {
            {"Demo.Clock.now",
             "Demo.Clock",
             "Demo.Clock.now",
             {world},
             IrType::Object,
             {bir::Body::Extern{{now_entry}, now_entry, std::nullopt}}},
            {"Demo.pair",
             "Demo",
             "Demo.pair",
             {{1, IrType::Erased, false}, {2, IrType::Object, false}},
             IrType::Object,
             {bir::Body::Function{bir::Block{
                 {let(3, IrType::Object,
                      {bir::Expr::Ctor{bir::CtorInfo{"Demo.Handle.mk", 0, 1, 0, 4}, {var(2)}}}),
                  let(4, IrType::UInt32, num("1")),
                  {bir::Stmt::Sset{3, 1, 0, 4, IrType::UInt32}},
                  let(5, IrType::TObject, num("7")),
                  let(6, IrType::Object,
                      {bir::Expr::Ctor{bir::CtorInfo{"Prod.mk", 0, 2, 0, 0}, {var(5), var(3)}}})},
                 ret(6)}}}},
            {"main",
             "Demo",
             "main",
             {world},
             IrType::Object,
             {bir::Body::Function{bir::Block{
                 {let(2, IrType::Object, {bir::Expr::Fap{"Demo.Clock.now", {var(1)}}})}, ret(2)}}}},
        }};
    // The requirement reuses now_entry and now_source. The same entry and source must therefore
    // read back identically here, in the bir declaration, and in source_metadata.
    s.extern_requirements = {{OperationRef{"Demo.Clock.clock"},
                              "Demo.Clock.now",
                              now_entry,
                              "IO UInt64",
                              {world},
                              IrType::Object,
                              now_source,
                              std::nullopt}};
    // main has a location but no range, so its DeclSource carries std::nullopt where the others
    // carry a Range.
    s.source_metadata = {{"Demo.Clock.now", now_source},
                         {"Demo.pair", demo_source(8, 9, 31)},
                         {"main", {{"demo", {PackageOrigin::Root{}}, "Demo.lean"}, std::nullopt}}};

    using B = FacadeType::Builtin;
    // Type parameter 0. It is shared by the parameter x of Demo.pair and by the val field of
    // Demo.Handle.
    const FacadeType param0{FacadeType::Param{0}};
    // The lean_type and the type-parameter name are byte strings compared byte for byte. The first
    // parameter is erased and the second is a value named x. The Trust holds a single axiom, no
    // sorry, and three empty dependency lists.
    s.interface.exports = {{
        "Demo.pair",
        "Demo",
        "{\xCE\xB1 : Type} \xE2\x86\x92 \xCE\xB1 \xE2\x86\x92 Nat \xC3\x97 Demo.Handle \xCE\xB1",
        {"\xCE\xB1"},
        {{FacadeParam::Erased{}}, {FacadeParam::Value{"x", param0}}},
        {FacadeType::Prod{builtin(B::Nat),
                          FacadeType{FacadeType::Opaque{"Demo.Handle", "Demo.Handle \xCE\xB1"}}}},
        demo_source(8, 9, 31),
        Trust{{"propext"}, false, {}, {}, {}},
    }};
    // The members in order: name, opaque true, one type parameter, an Object repr, no trivial
    // structure, structure true, and one constructor. Its fields are an object at index 0, a
    // 4-byte UInt32 scalar at offset 0, and an erased field whose opaque facade has no head.
    s.interface.types = {
        {"Demo.Handle",
         true,
         {"\xCE\xB1"},
         IrType::Object,
         std::nullopt,
         true,
         {{"Demo.Handle.mk",
           0,
           1,
           0,
           4,
           {{"val", param0, {FieldKind::Object{0}}},
            {"id", builtin(B::UInt32), {FieldKind::Scalar{4, 0, IrType::UInt32}}},
            {"valid", {FacadeType::Opaque{std::nullopt, "id > 0"}}, {FieldKind::Erased{}}}}}}}};
    // main takes no arguments and does not return an exit code.
    s.entry_point = EntryPoint{"main", false, false};
    s.runtime_exports = {{"lean_io_error_to_string", "IO.Error.toString"}};

    // An origin with a module and a package but no source, shared by the operation and the
    // assumption below.
    const RecordOrigin clock_origin_bare{"Demo.Clock", "clock", std::nullopt};
    Assurance& a = s.assurance;
    a.library = AssuranceLibrary{"vorpa", 1};
    // The fingerprint material is a multi-line string and is compared verbatim, line feeds
    // included.
    a.specs = {{"Demo.Spec.pairFirst",
                "vorpa.property",
                "Prop",
                "\xE2\x88\x80 {\xCE\xB1 : Type} (x : \xCE\xB1), (Demo.pair x).fst = 7",
                {"Demo", "demo", demo_source(15, 16, 48)},
                "spec vorpa.property\nlevels 0\n0 sort 0\nroots\ntype 0",
                {"Demo.pair"}}};
    // The claim names its assumption, Demo.Clock.monotone. That assumption is defined under
    // a.assumptions, and the claim's dependencies list the spec and the declaration.
    a.claims = {{"Demo.pair_fst",
                 "vorpa.satisfies",
                 {"Demo.pair"},
                 {"Demo.Spec.pairFirst"},
                 "Demo.Clock.monotone \xE2\x86\x92 Demo.Spec.pairFirst",
                 {"Demo.Clock.monotone"},
                 {{"propext"}, false},
                 {"Demo", "demo", demo_source(18, 19, 12)},
                 "claim vorpa.satisfies\nlevels 0\n0 const Demo.pair\nroots\nstatement 0",
                 {"Demo.Spec.pairFirst", "Demo.pair"}}};
    // Two facilities. The extern clock has an origin whose source has a location but no range. The
    // async timer has an op type, two operations, and an origin holding only its module.
    a.facilities = {
        {"Demo.Clock.clock",
         "demo.clock",
         {FacilityKind::Extern{}},
         {"Demo.Clock", "clock", DeclSource{clock_file, std::nullopt}},
         "facility demo.clock\nType",
         {}},
        {"Demo.Internal.timer",
         "demo.timer",
         {FacilityKind::Async{"Demo.Internal.TimerOp",
                              {"Demo.Internal.TimerOp.sleep", "Demo.Internal.TimerOp.cancel"}}},
         {"Demo.Internal", std::nullopt, std::nullopt},
         "facility demo.timer\nVorpa.Async.Interface Demo.Internal.TimerOp",
         {}},
    };
    // The operation is marked reachable and refers to its facility by name, Demo.Clock.clock.
    a.operations = {{"Demo.Clock.now",
                     "Demo.Clock.clock",
                     "demo_clock_now",
                     true,
                     clock_origin_bare,
                     "operation demo_clock_now\nIO UInt64",
                     {}}};
    // The assumption has a statement but no definition, so that member is std::nullopt.
    a.assumptions = {{"Demo.Clock.monotone",
                      "Demo.Clock.clock",
                      "\xE2\x88\x80 (a b : UInt64), a \xE2\x89\xA4 b \xE2\x86\x92 a \xE2\x89\xA4 b",
                      std::nullopt,
                      clock_origin_bare,
                      "assumption\nlevels 0\n0 const UInt64\nroots\ntype 0",
                      {}}};
    // One role, exported, whose origin has a package but no source.
    a.roles = {{"Demo.pair", "vorpa.implementation", true, {"Demo", "demo", std::nullopt}}};
    a.definitions = {{"Demo.Spec.pairFirst",
                      "def Demo.Spec.pairFirst\nlevels 0\n0 const Demo.pair\nroots\ntype 0",
                      {"Demo.pair"}},
                     {"Demo.pair", "def Demo.pair\nlevels 0\n0 sort 1\nroots\ntype 0", {}}};
    // A single violation of the last kind in the ViolationKind table; its message is compared
    // verbatim.
    a.violations = {{ViolationKind::MetadataOnlyDependency, "Demo.Internal.table",
                     "the program uses Demo.Internal.table, which the initializer of "
                     "Demo.Internal computes, but does not link Demo.Internal"}};
    return s;
}

// The toolchain both fixtures carry, with adapter version 2 and Bridge IR version 3.
const WorkerToolchain kToolchain{"4.34.1", "3c1f5b7a9e2d4c6b8a0f1e3d5c7b9a1f2e4d6c8b", 2, 3};

TEST(ReadResponse, SuccessFixtureReadsToItsRecords) {
    const auto response = decode<Response>(fixture("success"));
    ASSERT_TRUE(response) << response.error().text();
    EXPECT_EQ(response->protocol_version, 4u);
    EXPECT_EQ(response->toolchain, kToolchain);
    EXPECT_EQ(response->diagnostics, std::vector<error::Diagnostic>{});
    // ASSERT_NE stops the test here, before the dereference below could touch a null success.
    ASSERT_NE(response->outcome.success(), nullptr);
    const Success& success = *response->outcome.success();
    const Success expected = expected_success();
    // Member by member first, so that a difference names the member.
    EXPECT_EQ(success.oracle, expected.oracle);
    EXPECT_EQ(success.module_graph, expected.module_graph);
    EXPECT_EQ(success.bir, expected.bir);
    EXPECT_EQ(success.extern_requirements, expected.extern_requirements);
    EXPECT_EQ(success.source_metadata, expected.source_metadata);
    EXPECT_EQ(success.interface, expected.interface);
    EXPECT_EQ(success.assurance, expected.assurance);
    // Also covers the members not compared one by one above: root_modules, input_files,
    // entry_point and runtime_exports.
    EXPECT_EQ(success, expected);
}

TEST(ReadResponse, FailureFixtureReadsAsAFailureWithItsDiagnostics) {
    const auto response = decode<Response>(fixture("failure"));
    ASSERT_TRUE(response) << response.error().text();
    // A single request-kind error that names a declaration but has no file or position, with a
    // Failed outcome.
    const Response expected{
        4,
        kToolchain,
        {{error::Severity::Error, error::DiagnosticKind::Request,
          "unknown declaration `Demo.missing`", std::nullopt, std::nullopt, "Demo.missing"}},
        {Outcome::Failed{}}};
    EXPECT_EQ(*response, expected);
    EXPECT_EQ(response->outcome.success(), nullptr);
}

// The two fixtures hold the same response with the keys in different orders. The reader must not
// depend on that order.
TEST(ReadResponse, KeysInWorkerOrderAndInDeclarationOrderReadTheSame) {
    const std::string worker_order = fixture("success");
    const std::string declaration_order = fixture("success.as-written");
    // The worker writes shorter keys first: `outcome` leads, `protocol_version` comes last.
    ASSERT_EQ(worker_order.substr(1, 8), text("outcome"));
    ASSERT_EQ(declaration_order.substr(1, 17), text("protocol_version"));
    // Equal sizes show the two payloads differ only in arrangement, not in content.
    ASSERT_EQ(worker_order.size(), declaration_order.size());
    const auto first = decode<Response>(worker_order);
    const auto second = decode<Response>(declaration_order);
    ASSERT_TRUE(first) << first.error().text();
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_EQ(*first, *second);
}

std::string read_text_file(const std::string& path) {
    // Binary mode keeps the golden file's bytes, line endings included, for the exact comparison
    // with the program's output.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DumpResponse, PrintsEachFixtureAsItsGoldenJson) {
    // For each fixture: the dump program must exit with 0, and its standard output must equal the
    // golden JSON text.
    for (const std::string name : {"success", "failure"}) {
        const std::string payload = std::string(VORPA_RESPONSE_FIXTURES) + "/" + name + ".cbor";
        const auto run = vorpa::test::run_program(VORPA_DUMP_RESPONSE, {payload});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out,
                  read_text_file(std::string(VORPA_RESPONSE_DUMPS) + "/" + name + ".json"));
        // The golden dump, encoded again by cbor2, is the fixture byte for byte: the dump
        // holds every member of the response.
        EXPECT_EQ(fixture("dumps/" + name), fixture(name)) << name;
    }
}

TEST(DumpResponse, ReportsAPayloadThatDoesNotRead) {
    vorpa::test::TempDirectory directory;
    // The first 40 bytes of the failure fixture, so the payload stops partway through.
    const auto path = directory.write("cut.cbor", fixture("failure").substr(0, 40));
    const auto run = vorpa::test::run_program(VORPA_DUMP_RESPONSE, {path.string()});
    // A payload that does not read gives exit status 1, nothing on standard output, and one line
    // on standard error: the path followed by the reader's error text.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, path.string() + ": " + kIo + "\n");
}

// A Success with every list empty, no entry point and no assurance library.
Members empty_success() {
    // Each of these keys gets an empty array and is appended after library, so the assurance
    // record keeps library first and these in this order.
    const std::string nine_lists[] = {"specs",       "claims", "facilities",  "operations",
                                      "assumptions", "roles",  "definitions", "violations"};
    Members assurance = {{"library", kNull}};
    for (const std::string& list : nine_lists) {
        assurance.emplace_back(list, array(0));
    }
    // The top-level keys in declaration order, with Bridge IR version 3 and a null entry point.
    return {
        {"root_modules", array(0)},
        {"oracle", record({{"symbols", array(0)}, {"module_initializers", array(0)}})},
        {"module_graph", array(0)},
        {"input_files", array(0)},
        {"bir",
         record({{"bir_version", integer(3)}, {"modules", array(0)}, {"declarations", array(0)}})},
        {"extern_requirements", array(0)},
        {"source_metadata", array(0)},
        {"interface", record({{"exports", array(0)}, {"types", array(0)}})},
        {"entry_point", kNull},
        {"runtime_exports", array(0)},
        {"assurance", record(assurance)},
    };
}

// The githash is a short placeholder text; the reader takes it as it is.
Members toolchain_members() {
    return {{"lean_version", text("4.34.1")},
            {"lean_githash", text("abc")},
            {"adapter_version", integer(2)},
            {"bir_version", integer(3)}};
}

// The outcome comes already encoded, so a caller can pass a bare text, a one-member map, or a
// malformed form.
Members response_members(const std::string& outcome) {
    return {{"protocol_version", integer(4)},
            {"toolchain", record(toolchain_members())},
            {"diagnostics", array(0)},
            {"outcome", outcome}};
}

// The entry point given as null, left out, or given as undefined must all read as std::nullopt.
TEST(ReadResponse, AnEmptySuccessReadsWithoutEntryPointOrLibrary) {
    const std::string success = record(empty_success());
    const std::string absent = record(empty_success(), {}, {"entry_point"});
    const std::string undefined = record(empty_success(), {{"entry_point", kUndefined}});
    for (const std::string& form : {success, absent, undefined}) {
        const auto response = decode<Response>(record(response_members(variant("success", form))));
        ASSERT_TRUE(response) << response.error().text();
        ASSERT_NE(response->outcome.success(), nullptr);
        const Success& read = *response->outcome.success();
        // The payload says 3, so the default Success is given that Bridge IR version before the
        // comparison.
        Success empty;
        empty.bir.bir_version = 3;
        EXPECT_EQ(read, empty);
        EXPECT_EQ(read.entry_point, std::nullopt);
        EXPECT_EQ(read.assurance.library, std::nullopt);
    }
    // The success key may come as a byte string.
    const auto as_bytes =
        decode<Response>(record(response_members(map(1) + bytes("success") + success)));
    ASSERT_TRUE(as_bytes) << as_bytes.error().text();
    EXPECT_NE(as_bytes->outcome.success(), nullptr);
}

TEST(ReadResponse, RefusesMalformedEnvelopesAndSuccesses) {
    const std::string success = record(empty_success());
    const auto with_success = [&](const Members& changes,
                                  const std::vector<std::string>& drop = {}) {
        return record(response_members(variant("success", record(empty_success(), changes, drop))));
    };
    struct Case {
        std::string input;
        std::string error;
    };
    // Each case pairs a payload with the reader's exact error. Duplicate keys are written with map
    // headers by hand, since record replaces a repeated key in place. With several keys missing,
    // only the first in member order is named: bir before assurance, and lean_githash before
    // bir_version. 4294967296 is 2^32, one past the largest u32.
    const Case cases[] = {
        {record({{"protocol_version", integer(4)}, {"diagnostics", array(0)}}),
         semantic("missing field `toolchain`")},
        {map(2) + text("protocol_version") + integer(4) + text("protocol_version") + integer(4),
         semantic("duplicate field `protocol_version`")},
        {record(response_members(text("failure")), {{"extra", kNull}}),
         semantic("unknown field `extra`, expected one of `protocol_version`, `toolchain`, "
                  "`diagnostics`, `outcome`")},
        {record(response_members(map(2) + text("success") + success + text("failure") + kNull)),
         semantic("invalid type: map, expected enum")},
        {record(response_members(kIndefiniteMap + text("success") + success + kBreak)),
         semantic("invalid type: map, expected enum")},
        {record(response_members(elements({text("failure")}))),
         semantic("invalid type: sequence, expected enum")},
        {record(response_members(variant("partial", kNull))),
         semantic("unknown variant `partial`, expected `success` or `failure`")},
        // Forms the worker never writes: a unit variant with a payload, content missing.
        {record(response_members(variant("failure", kNull))),
         semantic("invalid type: null, expected unit variant")},
        {record(response_members(text("success"))),
         semantic("invalid type: unit variant, expected newtype variant")},
        {with_success({{"x", kNull}}),
         semantic("unknown field `x`, expected one of `root_modules`, `oracle`, `module_graph`, "
                  "`input_files`, `bir`, `extern_requirements`, `source_metadata`, `interface`, "
                  "`entry_point`, `runtime_exports`, `assurance`")},
        {with_success({}, {"input_files"}), semantic("missing field `input_files`")},
        {with_success({}, {"assurance", "bir"}), semantic("missing field `bir`")},
        {with_success({{"root_modules", map(0)}}), semantic("invalid type: map, expected array")},
        {with_success({{"module_graph", bytes("\x05")}}),
         semantic("invalid type: integer `5`, expected struct ModuleNode")},
        {with_success({{"runtime_exports", bytes("\x05")}}),
         semantic("invalid type: integer `5`, expected struct RuntimeExport")},
        {record(response_members(text("failure")), {{"diagnostics", bytes("\x07")}}),
         semantic("invalid type: integer `7`, expected struct Diagnostic")},
        {record(response_members(text("failure")),
                {{"toolchain",
                  record(toolchain_members(), {{"adapter_version", integer(4294967296)}})}}),
         semantic("invalid value: integer `4294967296`, expected u32")},
        {record(response_members(text("failure")),
                {{"toolchain", record(toolchain_members(), {}, {"lean_githash", "bir_version"})}}),
         semantic("missing field `lean_githash`")},
    };
    // On failure, the payload is printed so the case can be identified.
    for (const Case& c : cases) {
        EXPECT_EQ(error_of<Response>(c.input), c.error) << testing::PrintToString(c.input);
    }
}

// Protocol version 5 and adapter version 1 both read. The reader accepts them and leaves the
// checking to its callers.
TEST(ReadResponse, ValuesAreLeftToTheCallers) {
    // Versions are checked after reading, by the frame decoder and the worker run.
    const auto response = decode<Response>(
        record(response_members(text("failure")),
               {{"protocol_version", integer(5)},
                {"toolchain", record(toolchain_members(), {{"adapter_version", integer(1)}})}}));
    ASSERT_TRUE(response) << response.error().text();
    EXPECT_EQ(response->protocol_version, 5u);
    EXPECT_EQ(response->toolchain.adapter_version, 1u);
    // Nor is anything after the response looked at.
    EXPECT_TRUE(decode<Response>(fixture("failure") + kBreak + "\x1c"));
}

// The source read as absent, as null, and as undefined must all give std::nullopt.
TEST(ReadProgramDescription, ModuleNodeSourceIsOptional) {
    const Members node = {{"name", text("Demo")}, {"imports", array(0)}};
    for (const std::string& form : {record(node), record(node, {{"source", kNull}}),
                                    record(node, {{"source", kUndefined}})}) {
        const auto read = decode<ModuleNode>(form);
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_EQ(*read, (ModuleNode{"Demo", {}, std::nullopt}));
    }
    // The tag 24 before the location map is passed over, and the location reads as if untagged. A
    // tag 24 before null is still refused, as in the cases below.
    const auto located = decode<ModuleNode>(record(node, {{"source", tag(24) + location()}}));
    ASSERT_TRUE(located) << located.error().text();
    EXPECT_EQ(located->source, (SourceLocation{"demo", {PackageOrigin::Root{}}, "Demo.lean"}));
}

TEST(ReadProgramDescription, RefusesMalformedRecords) {
    const Members node = {{"name", text("Demo")}, {"imports", array(0)}};
    // The map header, the declaration pair, and the takes_args key. Its size is therefore exactly
    // the byte offset of the takes_args value that the error reports.
    const std::string entry_prefix =
        map(3) + text("declaration") + text("main") + text("takes_args");
    struct Case {
        std::string input;
        std::string error;
    };
    const Case module_nodes[] = {
        {record(node, {{"source", tag(24) + kNull}}), semantic("invalid type: null, expected map")},
        {record(node, {{"imports", elements({integer(1)})}}),
         semantic("invalid type: integer `1`, expected string")},
        {record(node, {}, {"imports"}), semantic("missing field `imports`")},
        {record(node, {{"source", kNull}, {"path", text("Demo.lean")}}),
         semantic("unknown field `path`, expected one of `name`, `imports`, `source`")},
        {map(3) + text("name") + text("A") + text("source") + kNull + text("source") + kNull,
         semantic("duplicate field `source`")},
    };
    for (const Case& c : module_nodes) {
        EXPECT_EQ(error_of<ModuleNode>(c.input), c.error) << testing::PrintToString(c.input);
    }
    // An integer and a null in place of takes_args are both refused at the same offset. The tagged
    // true in the third case reads, and the missing returns_exit_code is what is reported.
    const Case entry_points[] = {
        {entry_prefix + integer(1) + text("returns_exit_code") + kFalse,
         expected_bool_at(entry_prefix.size())},
        {entry_prefix + kNull + text("returns_exit_code") + kFalse,
         expected_bool_at(entry_prefix.size())},
        {record({{"declaration", text("main")}, {"takes_args", tag(1) + kTrue}}),
         semantic("missing field `returns_exit_code`")},
    };
    for (const Case& c : entry_points) {
        EXPECT_EQ(error_of<EntryPoint>(c.input), c.error) << testing::PrintToString(c.input);
    }
    // The oracle needs both of its lists. A module_initializers value that is not a sequence of
    // records is refused.
    EXPECT_EQ(error_of<OracleSymbols>(record({{"symbols", array(0)}})),
              semantic("missing field `module_initializers`"));
    EXPECT_EQ(error_of<OracleSymbols>(
                  record({{"symbols", array(0)}, {"module_initializers", bytes("\x01")}})),
              semantic("invalid type: integer `1`, expected struct ModuleInitializer"));
    // A native symbol allows only its two keys, so an extra module key is refused.
    EXPECT_EQ(error_of<NativeSymbol>(
                  record({{"name", text("f")}, {"symbol", text("l_f")}, {"module", text("M")}})),
              semantic("unknown field `module`, expected `name` or `symbol`"));
    EXPECT_EQ(error_of<RuntimeExport>(record({{"symbol", text("s")}})),
              semantic("missing field `declaration`"));
}

// An indefinite-length array ended by a break reads, and all three identical symbols are kept:
// repeated entries are not merged.
TEST(ReadProgramDescription, ReadsIndefiniteListsAndRepeatedSymbols) {
    const std::string symbol = record({{"name", text("f")}, {"symbol", text("l_f")}});
    const auto oracle = decode<OracleSymbols>(
        record({{"symbols", kIndefiniteArray + symbol + symbol + symbol + kBreak},
                {"module_initializers", array(0)}}));
    ASSERT_TRUE(oracle) << oracle.error().text();
    EXPECT_EQ(oracle->symbols, std::vector<NativeSymbol>(3, NativeSymbol{"f", "l_f"}));
}

}  // namespace
}  // namespace vorpa::driver
