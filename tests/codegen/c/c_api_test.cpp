/*
 * Tests the C host API generated for the demo boundary fixture: the names chosen for types,
 * constructors, accessors, facility installers and entry points, how Lean names become C
 * identifiers, the prototypes, and the header and source texts. Header and source are compared
 * with golden files and then handed to real compilers, g++ for the header as C++20 and gcc for the
 * source as C11, with warnings treated as errors, so output that only looks right must still
 * compile. Most tests start from a fresh DemoRequest, change one part of its boundary, and look
 * for exact lines in the generated source.
 */
#include "codegen/c/c_api_header.h"
#include "codegen/c/c_api_source.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "codegen/c/lean_type_text.h"
#include "tests/codegen/c/c_api_request.h"
#include "tests/helpers/golden.h"
#include "tests/helpers/run_program.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::codegen::c {
namespace {

using fixture::DemoRequest;

// The header is compiled with -fsyntax-only from a one-line C++ program that only includes it, so
// it must be valid C++20 under -Wall -Wextra -Werror.
TEST(CApiHeader, MatchesGoldenAndCompilesAsCpp) {
    const DemoRequest demo;
    auto names = c_api_names(demo.request());
    ASSERT_TRUE(names) << names.error().debug();
    const std::string header = c_api_header_text(demo.request(), *names);
    test::expect_golden(header, VORPA_SOURCE_DIR "/tests/bindings/c/golden/c_api/demo.h");

    test::TempDirectory dir;
    dir.write("include/demo.h", header);
    dir.write("use.cpp", "#include \"demo.h\"\nint main() { return 0; }\n");
    const test::ProgramRun run = test::run_program(
        "g++", {"-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Werror",
                "-I" VORPA_SOURCE_DIR "/include", "-I" + (dir.path() / "include").string(),
                (dir.path() / "use.cpp").string()});
    EXPECT_EQ(run.status, 0) << run.err;
}

// Names join the program prefix "demo" with snake-cased type and member names: type functions end
// in _type, fingerprints and tags are upper case, and here the multi-constructor tree's accessors
// carry the constructor name (demo_tree_node_left) while point's do not (demo_point_x).
TEST(CApiHeader, NamesPerConstructorAndField) {
    const DemoRequest demo;
    auto names = c_api_names(demo.request());
    ASSERT_TRUE(names) << names.error().debug();
    // The index order, point first and tree second, follows the order of the fixture's type table.
    ASSERT_EQ(names->types.size(), 4u);
    const CApiType& point = names->types[0];
    EXPECT_EQ(point.function, "demo_point_type");
    EXPECT_EQ(point.fingerprint, "DEMO_POINT_FINGERPRINT");
    ASSERT_EQ(point.constructors.size(), 1u);
    EXPECT_EQ(point.constructors[0].accessors,
              (std::vector<std::string>{"demo_point_x", "demo_point_y"}));
    const CApiType& tree = names->types[1];
    ASSERT_EQ(tree.constructors.size(), 2u);
    EXPECT_EQ(tree.constructors[1].function, "demo_tree_node");
    EXPECT_EQ(tree.constructors[1].tag, "DEMO_TREE_NODE");
    EXPECT_EQ(tree.constructors[1].accessors,
              (std::vector<std::string>{"demo_tree_node_left", "demo_tree_node_value",
                                        "demo_tree_node_right"}));
    // Installers are grouped per facility, one per operation, named demo_implement_ followed by
    // the facility and operation, e.g. clock_now.
    EXPECT_EQ(names->facilities, (std::vector<std::vector<std::string>>{
                                     {"demo_implement_clock_now", "demo_implement_clock_wait"},
                                     {"demo_implement_log_write"}}));
    EXPECT_EQ(names->run_main, "demo_run_main");
    EXPECT_EQ(names->initialize, "demo_initialize");
    EXPECT_EQ(names->assurance_json, "demo_assurance_json");
}

// The cases show the identifier rules: an empty or all-underscore name becomes x plus its
// position; names the generated code uses itself (result, error, args, ctx, drop, t followed by
// digits) and C or C++ keywords and macros get a trailing underscore; NULL becomes null; camelCase
// becomes snake_case. Plain t and tx stay as they are, since they cannot clash with t0, t1.
TEST(CApiHeader, IdentifiersForFieldsAndParameters) {
    const struct {
        std::string_view name;
        std::size_t position;
        std::string_view identifier;
    } cases[] = {
        {"", 0, "x0"},
        {"__", 3, "x3"},
        {"result", 0, "result_"},
        {"error", 0, "error_"},
        {"args", 0, "args_"},
        {"types", 0, "types_"},
        {"fields", 0, "fields_"},
        {"v", 0, "v_"},
        {"f", 0, "f_"},
        {"ctx", 0, "ctx_"},
        {"drop", 0, "drop_"},
        {"t0", 0, "t0_"},
        {"t12", 0, "t12_"},
        {"t", 0, "t"},
        {"tx", 0, "tx"},
        {"int", 0, "int_"},
        {"co_await", 0, "co_await_"},
        {"NULL", 0, "null"},
        {"errno", 0, "errno_"},
        {"assert", 0, "assert_"},
        {"myField", 1, "my_field"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c_identifier(c.name, c.position), c.identifier) << c.name;
}

// Type functions take one const vorpa_type pointer per type parameter, named t0, t1 and so on;
// exports return an int32_t status and hand back results through out pointers.
TEST(CApiHeader, Prototypes) {
    EXPECT_EQ(c_api_type_prototype("demo_point_type", 0), "vorpa_type *demo_point_type(void)");
    EXPECT_EQ(c_api_type_prototype("demo_pair_type", 2),
              "vorpa_type *demo_pair_type(const vorpa_type *t0, const vorpa_type *t1)");

    Function plain;
    EXPECT_EQ(c_api_function_prototype("demo_f", plain),
              "int32_t demo_f(vorpa_value **result, vorpa_error **error)");
    // An async export takes a vorpa_step in place of the result out pointer.
    Function async;
    async.returns.kind = wire::ReturnsKind::Async;
    EXPECT_EQ(c_api_function_prototype("demo_g", async),
              "int32_t demo_g(vorpa_step *step, vorpa_error **error)");
    // Generic case traced: the one type parameter becomes t0 ahead of the value parameters, the
    // second x becomes x2 to differ from the first, and a parameter named result becomes result_
    // so it cannot clash with the out parameter.
    Function generic;
    generic.type_params = {"α"};
    generic.params = {{"x", {}}, {"x", {}}, {"result", {}}};
    EXPECT_EQ(c_api_function_prototype("demo_h", generic),
              "int32_t demo_h(const vorpa_type *t0, const vorpa_value *x, const vorpa_value *x2, "
              "const vorpa_value *result_, vorpa_value **result, vorpa_error **error)");
}

// The sentence lists a facility's assumptions in the order the assurance document gives them, with
// a leading space so it can follow other documentation text; a facility with no assumptions, or
// one unknown to the document, gives an empty string.
TEST(CApiHeader, AssumptionSentence) {
    const DemoRequest demo;
    EXPECT_EQ(facility_assumption_doc(demo.request(), "Demo.Clock.clock"),
              " The program's claims assume, and do not prove, that the host's implementation "
              "satisfies Demo.Clock.monotone, Demo.Clock.bounded.");
    EXPECT_EQ(facility_assumption_doc(demo.request(), "Demo.Log.log"), "");
    EXPECT_EQ(facility_assumption_doc(demo.request(), "Demo.Unknown"), "");
}

// Each case changes one name so that two generated identifiers would coincide or a name would take
// the demo__ form; c_api_names must then fail with a Configuration error naming the identifier.
// For example, renaming Point's second field to X makes both accessors demo_point_x.
TEST(CApiHeader, RefusedNames) {
    const struct {
        std::string_view what;
        std::function<void(Boundary&)> change;
        std::string_view message;
    } cases[] = {
        {"reserved prefix", [](Boundary& b) { b.functions[0].lean_name = "Demo.!"; }, "demo__bang"},
        {"two accessors alike", [](Boundary& b) { b.table.types[0].ctors[0].fields[1].name = "X"; },
         "demo_point_x"},
        {"a function named like an installer",
         [](Boundary& b) { b.functions[0].lean_name = "implement_log_write"; },
         "demo_implement_log_write"},
    };
    for (const auto& c : cases) {
        DemoRequest demo;
        c.change(demo.boundary);
        auto names = c_api_names(demo.request());
        ASSERT_FALSE(names) << c.what;
        EXPECT_TRUE(std::holds_alternative<error::CodegenError::Configuration>(names.error().kind))
            << c.what;
        EXPECT_NE(names.error().text().find(c.message), std::string::npos)
            << c.what << ": " << names.error().text();
    }
}

// Without a main entry, run_main is an empty optional and the header never mentions run_main at
// all.
TEST(CApiHeader, WithoutMainThereIsNoRunMain) {
    DemoRequest demo;
    demo.boundary.run_main.reset();
    auto names = c_api_names(demo.request());
    ASSERT_TRUE(names);
    EXPECT_FALSE(names->run_main);
    EXPECT_EQ(c_api_header_text(demo.request(), *names).find("run_main"), std::string::npos);
}

// Compiles the host API's source against the fixture's C program headers, with the
// warnings that the generated package's users may turn on.
test::ProgramRun compile_source(const test::TempDirectory& dir, const CApiTexts& texts) {
    // The fixture tool first writes the C program for the response fixture under dir/program,
    // which provides the headers the generated source includes; its failure is only an EXPECT, so
    // the gcc run still goes ahead and reports its own errors.
    const test::ProgramRun program = test::run_program(
        VORPA_C_FIXTURE,
        {"program", VORPA_BOUNDARY_FIXTURES "/response.cbor", dir.path().string()});
    EXPECT_EQ(program.status, 0) << program.err;
    dir.write("include/demo.h", texts.header);
    dir.write("src/demo.c", texts.source);
    // Compiled with -c only, so the source must compile but nothing is linked; dir itself is also
    // on the include path for headers a test writes there, such as geometry/geometry.h.
    return test::run_program(
        "gcc",
        {"-std=c11", "-Wall", "-Wextra", "-Werror", "-c", "-I" + (dir.path() / "include").string(),
         "-I" + (dir.path() / "program").string(), "-I" + dir.path().string(),
         (dir.path() / "src/demo.c").string(), "-o", (dir.path() / "demo.o").string()});
}

// With no extern type bindings there is nothing to check, so the source must contain no
// check_layouts at all.
TEST(CApiSource, MatchesGoldenAndCompiles) {
    const DemoRequest demo;
    auto texts = write_c_api_header(demo.request(), {});
    ASSERT_TRUE(texts) << texts.error().debug();
    test::expect_golden(texts->header, VORPA_SOURCE_DIR "/tests/bindings/c/golden/c_api/demo.h");
    test::expect_golden(texts->source, VORPA_SOURCE_DIR "/tests/bindings/c/golden/c_api/demo.c");
    EXPECT_EQ(texts->source.find("check_layouts"), std::string::npos);

    test::TempDirectory dir;
    const test::ProgramRun run = compile_source(dir, *texts);
    EXPECT_EQ(run.status, 0) << run.err;
}

// An async export whose parameter holds a handle passes its Lean type as the others do.
TEST(CApiSource, AsyncExportsPassTheLeanTypesOfTheirHandles) {
    // Function 4 is the async tick export with one parameter; turning that parameter into an
    // opaque handle must put its Lean type into held_4 and pass that array with count 1 to
    // vorpa_invoke_async_named.
    DemoRequest demo;
    Function& tick = demo.boundary.functions[4];
    ASSERT_EQ(tick.returns.kind, wire::ReturnsKind::Async);
    ASSERT_EQ(tick.params.size(), 1u);
    tick.params[0].ty = wire::Type::simple(wire::TypeTag::Opaque);
    tick.params[0].ty.lean_type = "IO Nat";
    auto texts = write_c_api_header(demo.request(), {});
    ASSERT_TRUE(texts) << texts.error().debug();
    EXPECT_NE(texts->source.find("static const char *const held_4[] = {\"IO Nat\"};"),
              std::string::npos);
    EXPECT_NE(texts->source.find("    return vorpa_invoke_async_named(demo__types(), "
                                 "demo__call_l_Demo_dtick, sig_4, sizeof sig_4, names_4, held_4, "
                                 "1, NULL, 0, args, 1, step, error);"),
              std::string::npos);

    test::TempDirectory dir;
    const test::ProgramRun run = compile_source(dir, *texts);
    EXPECT_EQ(run.status, 0) << run.err;
}

// A host operation whose answer is a handle registers with the answer's Lean type.
TEST(CApiSource, HostOperationsPassTheLeanTypesOfTheirHandles) {
    DemoRequest demo;
    // The first operation of the first facility now answers with a handle, so its Lean type goes
    // into host_held_0 with count 1, while operation 1, which has no handles, still passes NULL
    // and 0.
    BoundaryOperation& now = demo.boundary.facilities[0].operations[0];
    now.returns.value = wire::Type::simple(wire::TypeTag::Opaque);
    now.returns.value.lean_type = "Thunk Nat";
    auto texts = write_c_api_header(demo.request(), {});
    ASSERT_TRUE(texts) << texts.error().debug();
    EXPECT_NE(texts->source.find("static const char *const host_held_0[] = {\"Thunk Nat\"};"),
              std::string::npos);
    EXPECT_NE(
        texts->source.find("    uint64_t callback = vorpa_host_function_install(&host_slot_0, "
                           "demo__types(), host_sig_0, sizeof host_sig_0, host_held_0, 1, "
                           "f, ctx, drop);"),
        std::string::npos);
    // An operation without handles registers as before.
    EXPECT_NE(texts->source.find("vorpa_host_function_install(&host_slot_1, demo__types(), "
                                 "host_sig_1, sizeof host_sig_1, NULL, 0, "),
              std::string::npos);

    test::TempDirectory dir;
    const test::ProgramRun run = compile_source(dir, *texts);
    EXPECT_EQ(run.status, 0) << run.err;
}

// Types 0 and 1 are bound to the same extern header: it must be included once, each bound type
// gets a vorpa_check_layout call against its fingerprint macro, and the checks run lazily from
// demo_initialize, which every export calls first.
TEST(CApiSource, ExternTypesAreCheckedOnFirstUse) {
    const DemoRequest demo;
    const ExternType point{"geometry/geometry.h", "geometry_point"};
    const ExternType tree{"geometry/geometry.h", "geometry_tree"};
    const ExternTypeBindings bindings = {{0, &point}, {1, &tree}};
    auto texts = write_c_api_header(demo.request(), bindings);
    ASSERT_TRUE(texts) << texts.error().debug();
    const std::string& source = texts->source;
    // Counts every occurrence, restarting one character after each match, so overlapping matches
    // count as well.
    const auto count = [&](std::string_view needle) {
        std::size_t n = 0;
        for (std::size_t at = source.find(needle); at != std::string::npos;
             at = source.find(needle, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("#include \"geometry/geometry.h\""), 1u);
    EXPECT_NE(source.find("    vorpa_check_layout(\"Demo.Point\", \"geometry/geometry.h\", "
                          "\"ca94a71bc8afae0ccabc49c2eeac0d26de9b36c0a57f6fd29086d50636b8f2f0\", "
                          "GEOMETRY_POINT_FINGERPRINT);"),
              std::string::npos);
    EXPECT_NE(source.find("void demo_initialize(void) {\n"
                          "    (void)vorpa_lazy_bits_get(&layouts_checked, check_layouts);\n"),
              std::string::npos);
    // Every exported function runs the check through the initializer first.
    EXPECT_EQ(count("    demo_initialize();\n"), demo.boundary.functions.size());

    test::TempDirectory dir;
    // The header defines the two fingerprint macros the layout checks name; the source is only
    // compiled here, so their values are never compared.
    dir.write(
        "geometry/geometry.h",
        "#define GEOMETRY_POINT_FINGERPRINT \"0\"\n#define GEOMETRY_TREE_FINGERPRINT \"1\"\n");
    const test::ProgramRun run = compile_source(dir, *texts);
    EXPECT_EQ(run.status, 0) << run.err;
}

// Lean type text: an argument that is itself an application is parenthesized, also between arrows;
// functions use → and products use ×; an inductive index outside the given list prints as ?, and
// type parameter 1 prints as α1.
TEST(LeanTypeText, Forms) {
    const std::vector<NamedType> types = {{"Demo.Tree", {"α"}, false, false, ""}};
    const wire::Type nat = wire::Type::simple(wire::TypeTag::Nat);
    wire::Type function = wire::Type::function({nat, wire::Type::option(nat)},
                                               wire::Type::simple(wire::TypeTag::Bool));
    wire::Type tree = wire::Type::inductive(0, {wire::Type::list(nat)});
    wire::Type outside = wire::Type::inductive(7, {});
    EXPECT_EQ(lean_type_text(types, wire::Type::option(wire::Type::list(nat))),
              "Option (List Nat)");
    EXPECT_EQ(lean_type_text(types, function), "Nat → (Option Nat) → Bool");
    EXPECT_EQ(lean_type_text(types, tree), "Demo.Tree (List Nat)");
    EXPECT_EQ(lean_type_text(types, outside), "?");
    EXPECT_EQ(lean_type_text(types, wire::Type::prod(nat, wire::Type::param(1))), "Nat × α1");
}

}  // namespace
}  // namespace vorpa::codegen::c
