/*
 * Tests the generator registry and the option checks the generators share. Generators are found by
 * exact name. generation_error runs one on the fixture request with its options and extern types
 * replaced per row, then turns the single error into text prefixed by its kind, so one string
 * comparison checks both kind and message. The later tests call check_options,
 * check_generator_options, embed_option and check_extern_types directly on options or a request.
 */
#include "codegen/registry/generator_registry.h"

#include <gtest/gtest.h>

#include "codegen/core/generator_options.h"
#include "tests/codegen/generators/request_fixture.h"

namespace vorpa::codegen {
namespace {

// The one error of a failed generation, as the user reads it.
std::string generation_error(std::string_view language, const GenerateRequest& request) {
    // A missing generator fails the EXPECT_NE and returns "", so the row fails on its comparison
    // instead of dereferencing null.
    const Generator* generator = find_generator(language);
    EXPECT_NE(generator, nullptr) << language;
    if (generator == nullptr) return "";
    const auto generated = generator->generate(request);
    EXPECT_FALSE(generated) << language;
    // A success, or a result with more than one error, also gives "" after a failed expectation.
    // error()[0] is read only when exactly one error exists.
    if (generated || generated.error().size() != 1) return "";
    const error::CodegenError& error = generated.error()[0];
    if (std::holds_alternative<error::CodegenError::Configuration>(error.kind)) {
        return "configuration: " + error.text();
    }
    // Other kinds fall back to debug(), which no row expects, so a wrong kind shows up as a
    // mismatch.
    return std::holds_alternative<error::CodegenError::Internal>(error.kind)
               ? "internal: " + error.text()
               : error.debug();
}

TEST(GeneratorRegistry, FindsTheFiveBuiltInGenerators) {
    for (const std::string_view name : {"c", "go", "ts", "swift", "python"}) {
        const Generator* generator = find_generator(name);
        ASSERT_NE(generator, nullptr) << name;
        EXPECT_EQ(generator->name(), name);
    }
    // Lookup is case sensitive and takes no aliases: "C", "Go", "typescript", "py" and "" all find
    // nothing.
    for (const std::string_view name : {"rust", "C", "Go", "TS", "typescript", "py", ""}) {
        EXPECT_EQ(find_generator(name), nullptr) << name;
    }
}

// `vorpa generate` compiles for wasm32-wasip1 and links program.wasm only for the outputs
// whose generator says so.
TEST(GeneratorRegistry, OnlyTypeScriptRunsAsWebAssembly) {
    // Of the five generators, only "ts" reports runs_as_wasm.
    const std::pair<std::string_view, bool> rows[] = {
        {"c", false}, {"go", false}, {"python", false}, {"swift", false}, {"ts", true}};
    for (const auto& [name, wasm] : rows) {
        const Generator* generator = find_generator(name);
        ASSERT_NE(generator, nullptr) << name;
        EXPECT_EQ(generator->runs_as_wasm(), wasm) << name;
    }
}

// Each row holds several faults, and the expected message names the one checked first. In the
// first row, `a` is reported although `b` is listed before it. `zz` is reported ahead of the bad
// embed value "1" and the unused extern type, and Swift's empty embed is reported ahead of the
// unused `Nope`. Every row fails on configuration before generation reaches the fixture's
// function, which has no source.
TEST(GeneratorRegistry, ChecksRunInOrderBeforeTheMissingBody) {
    const test::RequestParts parts;
    struct Row {
        std::string_view language;
        TextMap options;
        ExternTypeMap extern_types;
        std::string_view error;
    };
    const Row rows[] = {
        {"go",
         {{"b", "1"}, {"a", "2"}},
         {},
         "configuration: the go generator has no option `a` (options: package)"},
        {"ts",
         {{"embed", "True"}},
         {},
         "configuration: the TypeScript option `embed` is `true` or absent, not `True`"},
        {"ts",
         {{"zz", "x"}, {"embed", "1"}},
         {{"Nope", {}}},
         "configuration: the ts generator has no option `zz` (options: package, version, "
         "embed)"},
        {"ts",
         {{"embed", "true"}, {"package", "p"}, {"version", "1"}},
         {},
         "configuration: the TypeScript option `package` names a package of its own, and "
         "`embed` a part of the host's"},
        {"ts",
         {{"embed", "true"}, {"version", "1"}},
         {},
         "configuration: the TypeScript option `version` names a package of its own, and "
         "`embed` a part of the host's"},
        {"c",
         {{"embed", "false"}},
         {},
         "configuration: the C option `embed` is `true` or absent, not `false`"},
        {"swift",
         {{"embed", ""}},
         {{"Nope", {}}},
         "configuration: the Swift option `embed` is `true` or absent, not ``"},
        {"swift",
         {{"module", "M"}, {"embed", "true"}},
         {{"Nope", {"", ""}}},
         "configuration: extern-types names the Lean type `Nope`, which no exported function "
         "or host extern of the program uses"},
        {"c",
         {},
         {{"Demo.Point", {"", "Point"}}},
         "configuration: the extern type for `Demo.Point` needs a package and a name"},
        {"go",
         {{"package", "p"}},
         {{"Demo.Point", {"geo", ""}}},
         "configuration: the extern type for `Demo.Point` needs a package and a name"},
        // Python reads `embed` itself (a module path), Go has no `embed` at all.
        {"python",
         {{"embed", "yes"}, {"distribution", "d"}},
         {},
         "configuration: the Python option `distribution` names a package of its own, and "
         "`embed` a module of the host's"},
        {"go",
         {{"embed", "true"}},
         {},
         "configuration: the go generator has no option `embed` (options: package)"},
        {"swift",
         {{"embed", "true"}, {"module", "shapes"}},
         {{"Demo.Point", {"geo", "Point"}}},
         "configuration: `shapes` cannot name a Swift module: use ASCII letters and digits, "
         "starting with an uppercase letter (option `module`)"},
    };
    for (const auto& row : rows) {
        // Each row starts from a fresh fixture request, so options and extern types never carry
        // over from an earlier row.
        auto request = parts.request();
        request.options = row.options;
        request.extern_types = row.extern_types;
        EXPECT_EQ(generation_error(row.language, request), row.error) << row.language;
    }
}

// What a generator checks of its options alone, before any program exists, is what its
// `generate` refuses of the same options; defaults that come from the program are left to it.
TEST(GeneratorOptions, EachGeneratorChecksItsOptionsWithoutAProgram) {
    // A row with an empty error expects check_options to accept the options.
    const test::RequestParts parts;
    struct Row {
        std::string_view language;
        TextMap options;
        std::string_view error;  // empty: accepted
    };
    const Row rows[] = {
        {"c", {}, ""},
        {"c", {{"embed", "true"}}, ""},
        {"c", {{"embedd", "true"}}, "the c generator has no option `embedd` (options: embed)"},
        {"go", {{"package", "hello_world"}}, ""},
        {"go",
         {{"package", "Hello"}},
         "`Hello` cannot name a Go package: use lowercase letters, digits and `_`, starting with "
         "a letter (option `package`)"},
        {"python", {{"package", "hello"}, {"version", "1.0.0.post1"}}, ""},
        {"python",
         {{"package", "vorpa_py"}},
         "`vorpa_py` cannot name a Python package: it is the name of the support package (option "
         "`package`)"},
        {"python",
         {{"version", "1.0.0-banana"}},
         "`1.0.0-banana` is not a version pip accepts: use a PEP 440 version such as 1.2.0 or "
         "1.2.0rc1 (option `version`)"},
        {"python",
         {{"embed", "Host.Mod"}},
         "`Host.Mod` cannot name a Python module: dotted lowercase identifiers, each may start "
         "with `_` (option `embed`)"},
        {"swift", {{"module", "Shapes"}, {"embed", "true"}}, ""},
        {"swift",
         {{"module", "Swift"}},
         "`Swift` cannot name a Swift module: the generated Swift uses Swift's or VorpaKit's "
         "`Swift` (option `module`)"},
        {"ts", {{"package", "@scope/hello"}, {"version", "1.2.3-rc.1+build.5"}}, ""},
        {"ts",
         {{"package", "vorpa-ts"}},
         "`vorpa-ts` cannot name an npm package: it is the name of the support package (option "
         "`package`)"},
        {"ts",
         {{"version", "1.2"}},
         "`1.2` is not a version npm accepts: use a SemVer version such as 1.2.0 or 1.2.0-rc.1 "
         "(option `version`)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.language) + " " + std::string(row.error));
        const Generator* generator = find_generator(row.language);
        ASSERT_NE(generator, nullptr);
        // check_options sees only the options, not a request or program, so it can run before any
        // program exists.
        const auto checked = generator->check_options(row.options);
        if (row.error.empty()) {
            EXPECT_TRUE(checked) << checked.error().text();
            continue;
        }
        ASSERT_FALSE(checked);
        EXPECT_TRUE(
            std::holds_alternative<error::CodegenError::Configuration>(checked.error().kind));
        EXPECT_EQ(checked.error().text(), row.error);
        // For each refused row, the same options passed to generate must fail with the identical
        // message behind "configuration: ". Accepted rows are not generated, because their
        // defaults depend on the program.
        auto request = parts.request();
        request.options = row.options;
        EXPECT_EQ(generation_error(row.language, request),
                  "configuration: " + std::string(row.error));
    }
}

// check_generator_options keeps only the allowed options that were given. Their values are views
// of the request's own strings, as the equal data() pointers show, so the request must outlive the
// result.
TEST(GeneratorOptions, AcceptedOptionsBorrowTheRequest) {
    const test::RequestParts parts;
    auto request = parts.request();
    request.options = {{"version", "2"}, {"package", "p"}};
    constexpr std::string_view allowed[] = {"package", "version", "embed"};
    const auto accepted = check_generator_options(request, "ts", allowed);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(*accepted, (AcceptedOptions{{"package", "p"}, {"version", "2"}}));
    EXPECT_EQ(accepted->at("package").data(), request.options.at("package").data());

    // An absent `embed` reads as false and "true" reads as true. The language name passed in only
    // labels messages.
    EXPECT_EQ(embed_option(*accepted, "TypeScript", {}), false);
    const AcceptedOptions embedded{{"embed", "true"}};
    EXPECT_EQ(embed_option(embedded, "C", {}), true);
}

// Demo.Other is inserted before the fixture's Demo.Point, and a twin with the same name and a
// different fingerprint is appended after it. The single binding key is 1, which is the first
// Demo.Point's index in boundary.types, and it points to the named ExternType.
TEST(GeneratorOptions, ExternTypesBindTheFirstNamedTypeOfTheirName) {
    test::RequestParts parts;
    auto twin = parts.boundary.types[0];
    twin.fingerprint = std::string(64, '0');
    parts.boundary.types.insert(parts.boundary.types.begin(), {"Demo.Other", {}, false, true, ""});
    parts.boundary.types.push_back(twin);
    auto request = parts.request();
    request.extern_types = {{"Demo.Point", {"geo", "Point"}}};
    const auto bindings = check_extern_types(request);
    ASSERT_TRUE(bindings) << bindings.error().text();
    ASSERT_EQ(bindings->size(), 1u);
    EXPECT_EQ(bindings->begin()->first, 1u);
    EXPECT_EQ(*bindings->begin()->second, (ExternType{"geo", "Point"}));

    // With no extern types and no boundary types, the binding map is empty rather than an error.
    request.extern_types.clear();
    parts.boundary.types.clear();
    EXPECT_TRUE(check_extern_types(request).value().empty());
}

}  // namespace
}  // namespace vorpa::codegen
