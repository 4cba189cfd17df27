// The ts generator: its options, names and refusals, package.json, and the parts of index.js
// and index.d.ts that each shape of boundary gives, on the boundary fixture of the C back end.
// Node.js parses every index.js written here; tsc checks the conformance program's package
// end to end (tests/conformance/ts).

#include "codegen/ts/ts_generator.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/host/identifiers.h"
#include "codegen/ts/ts_files.h"
#include "codegen/ts/ts_model.h"
#include "codegen/ts/ts_names.h"
#include "tests/codegen/c/c_api_request.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_directory.h"

namespace vorpa::codegen::ts {
namespace {

using c::fixture::DemoRequest;

// Gives "" when generation succeeds, so a later find of an expected message fails; otherwise it
// expects exactly one error and gives its text.
std::string refusal(const GenerateRequest& request) {
    const auto files = generate_ts(request);
    if (files) return "";
    EXPECT_EQ(files.error().size(), 1u);
    return files.error()[0].text();
}

// On failure it records the first error and returns no files; a later at() then throws, which
// gtest reports as a failure of the test.
GeneratedFiles generated(const GenerateRequest& request) {
    auto files = generate_ts(request);
    EXPECT_TRUE(files) << files.error()[0].text();
    return files ? *std::move(files) : GeneratedFiles{};
}

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Node.js parses the module as an ECMAScript module (its imports are not resolved).
void expect_node_parses(const std::string& module) {
    // The .mjs extension makes Node treat the text as an ECMAScript module, and --check parses it
    // without running it. A nonzero status fails the test with Node's stderr.
    const test::TempDirectory dir;
    const auto path = dir.write("index.mjs", module);
    const auto run = test::run_program("node", {"--check", path.string()});
    EXPECT_EQ(run.status, 0) << run.err;
}

// Words join in lower camel case and reserved words take a trailing underscore. A lone "L" becomes
// "l" and no words give "x". Type names are upper camel case, "L" becomes "L_", and a leading
// digit gets a prefix starting with X.
TEST(TsNames, IdentifierRules) {
    const auto identifier = [](std::vector<std::string> words) {
        return host::ts_identifier(words);
    };
    EXPECT_EQ(identifier({"get", "value"}), "getValue");
    EXPECT_EQ(identifier({"class"}), "class_");
    EXPECT_EQ(identifier({"L"}), "l");
    EXPECT_EQ(identifier({}), "x");
    const auto type = [](std::vector<std::string> words) { return ts_type_identifier(words); };
    EXPECT_EQ(type({"point"}), "Point");
    EXPECT_EQ(type({"L"}), "L_");
    EXPECT_EQ(type({"program"}), "Program");
    EXPECT_EQ(type({"2d"}).front(), 'X');
    // An empty name becomes x plus its position. v, typeName, handler and default take a trailing
    // underscore, while value passes unchanged.
    EXPECT_EQ(ts_param_name("value", 0), "value");
    EXPECT_EQ(ts_param_name("", 3), "x3");
    EXPECT_EQ(ts_param_name("v", 0), "v_");
    EXPECT_EQ(ts_param_name("typeName", 1), "typeName_");
    EXPECT_EQ(ts_param_name("default", 2), "default_");
    EXPECT_EQ(ts_param_name("handler", 0), "handler_");
    EXPECT_EQ(ts_field_name("", 2), "x2");
    EXPECT_EQ(ts_field_name("kind", 0), "kind");
}

TEST(TsNames, TextsInLiteralsAndComments) {
    EXPECT_EQ(ts_json_string("a\"b\\c\n\x01é"), R"("a\"b\\c\n\u0001é")");
    EXPECT_EQ(ts_doc_text("a */ b */"), "a * / b * /");
    EXPECT_EQ(ts_doc_type("Nat →\n  Nat */"), "Nat →   Nat * /");
    // Backticks, "${" and backslashes are escaped; a "$" not followed by "{" stays as it is.
    EXPECT_EQ(ts_template_text("a`b${c}\\d$e"), "a\\`b\\${c}\\\\d$e");
}

TEST(TsGenerator, NpmPackageNames) {
    for (const std::string_view name : {"demo", "my-app", "@scope/pkg", "a.b_c", "a~b", "x"}) {
        EXPECT_TRUE(is_npm_package_name(name)) << name;
    }
    // 214 characters is the longest accepted name: one more is refused.
    EXPECT_TRUE(is_npm_package_name(std::string(214, 'a')));
    EXPECT_FALSE(is_npm_package_name(std::string(215, 'a')));
    // npm refuses these too: a slash or "@" outside the scoped form, an empty or hidden part.
    for (const std::string_view name :
         {"", "Demo", "_demo", ".demo", "my app", "dé", "a@b/c/d", "a/b", "@scope", "@scope/",
          "@/pkg", "@scope/.pkg", "@scope/_pkg", "@scope/a/b", "node_modules", "favicon.ico"}) {
        EXPECT_FALSE(is_npm_package_name(name)) << name;
    }
}

// The program's class is a binding of index.js: named like a global it would hide it, named L
// it would meet the support package's import.
TEST(TsGenerator, TheProgramsClassKeepsClearOfGlobalsAndTheImport) {
    // The class name is found by its declaration in index.js; the doubled brace in the format
    // writes a literal "{".
    for (const auto& [program, class_name] :
         {std::pair{"object", "Object_"}, {"l", "L_"}, {"promise", "Promise_"}, {"demo", "Demo"}}) {
        DemoRequest demo;
        demo.program.name = program;
        const GeneratedFiles files = generated(demo.request());
        EXPECT_TRUE(contains(files.at("index.js"), fmt::format("export class {} {{", class_name)))
            << program;
    }
}

// GeneratedFiles iterates in path order, so the paths come out sorted.
TEST(TsGenerator, FilesAndDefaults) {
    DemoRequest demo;
    const GeneratedFiles files = generated(demo.request());
    std::vector<std::string> paths;
    for (const auto& [path, text] : files)
        paths.push_back(path);
    EXPECT_EQ(paths, (std::vector<std::string>{"index.d.ts", "index.js", "package.json"}));
    // The default version is 0.1.0 plus a build suffix of twelve hex digits. Replacing it with "D"
    // lets the rest of package.json be compared whole.
    const std::regex version(R"re("version": "0\.1\.0\+[0-9a-f]{12}")re");
    EXPECT_TRUE(std::regex_search(files.at("package.json"), version)) << files.at("package.json");
    EXPECT_EQ(std::regex_replace(files.at("package.json"), version, R"("version": "0.1.0+D")"),
              R"json({
  "dependencies": {
    "vorpa-ts": "file:/opt/vorpa/ts"
  },
  "description": "The Lean program demo (generated by vorpa 0.3.0)",
  "engines": {
    "node": ">=20"
  },
  "exports": {
    ".": {
      "default": "./index.js",
      "types": "./index.d.ts"
    }
  },
  "files": [
    "index.js",
    "index.d.ts",
    "program.wasm",
    "assurance.json"
  ],
  "main": "./index.js",
  "name": "demo",
  "type": "module",
  "types": "./index.d.ts",
  "version": "0.1.0+D"
}
)json");
    expect_node_parses(files.at("index.js"));

    // With embed set only two files are written, since the refusals below treat embedded output as
    // part of the host's package.
    GenerateRequest request = demo.request();
    request.options = {{"embed", "true"}};
    EXPECT_EQ(generated(request).size(), 2u);
}

// npm replaces an installed package only when its version changed: the default version follows
// the package's contents and the compiled program, and a given one stays as given.
TEST(TsGenerator, TheDefaultVersionFollowsTheContents) {
    // Cuts out the "version" line up to its newline, so only the version is compared.
    const auto version_of = [](const GenerateRequest& request) {
        const std::string json = generated(request).at("package.json");
        const std::size_t at = json.find("\"version\": ");
        return json.substr(at, json.find('\n', at) - at);
    };
    DemoRequest demo;
    // The same inputs give the same version, while changing a compiled program file or the runtime
    // version changes it.
    demo.program_files["program/demo.c"] = "int x = 1;\n";
    const std::string first = version_of(demo.request());
    EXPECT_EQ(version_of(demo.request()), first);
    demo.program_files["program/demo.c"] = "int x = 2;\n";
    EXPECT_NE(version_of(demo.request()), first);
    demo.runtime.version = "0.3.1";
    EXPECT_NE(version_of(demo.request()), first);
    GenerateRequest given = demo.request();
    given.options = {{"version", "2.0.0"}};
    EXPECT_EQ(version_of(given), R"("version": "2.0.0")");
}

TEST(TsGenerator, PackageJsonOfOptionsAndDistributions) {
    DemoRequest demo;
    // Trailing slashes of a local distribution path are dropped before /ts is added. A given
    // version is written verbatim even when it is not a valid version.
    demo.runtime.distribution.source = distribution::Distribution::Local{"/opt/rt//"};
    EXPECT_TRUE(contains(ts_package_json(demo.request(), "@me/pkg", "not a version"),
                         "\"vorpa-ts\": \"file:/opt/rt/ts\""));
    EXPECT_TRUE(contains(ts_package_json(demo.request(), "@me/pkg", "not a version"),
                         "\"version\": \"not a version\""));
    demo.runtime.distribution.source = distribution::Distribution::Release{};
    // A release distribution is depended on by version text instead of a file: path.
    EXPECT_TRUE(contains(ts_package_json(demo.request(), "p", "1"), "\"vorpa-ts\": \"0.3.0\""));
}

// Each row sets the program name and options, and its error must appear within the refusal text.
// The package name defaults to the program name, so "my app" is refused under option `package`
// even when that option is absent, and with embed as well.
TEST(TsGenerator, Refusals) {
    const struct {
        std::string program;
        TextMap options;
        std::string_view error;
    } rows[] = {
        {"demo", {{"package", "Demo"}}, "`Demo` cannot name an npm package (option `package`)"},
        {"demo", {{"package", ""}}, "`` cannot name an npm package (option `package`)"},
        {"demo", {{"package", "a@b/c"}}, "`a@b/c` cannot name an npm package (option `package`)"},
        {"demo",
         {{"package", "vorpa-ts"}},
         "`vorpa-ts` cannot name an npm package: it is the name of the support package (option "
         "`package`)"},
        {"my app", {}, "`my app` cannot name an npm package (option `package`)"},
        {"my app", {{"embed", "true"}}, "`my app` cannot name an npm package (option `package`)"},
        {"demo",
         {{"embed", "yes"}},
         "the TypeScript option `embed` is `true` or absent, not `yes`"},
        {"demo",
         {{"embed", "true"}, {"version", "2"}},
         "the TypeScript option `version` names a package of its own, and `embed` a part of the "
         "host's"},
        {"demo",
         {{"module", "m"}},
         "the ts generator has no option `module` (options: package, "
         "version, embed)"},
    };
    for (const auto& row : rows) {
        DemoRequest demo;
        demo.program.name = row.program;
        GenerateRequest request = demo.request();
        request.options = row.options;
        EXPECT_NE(refusal(request).find(row.error), std::string::npos) << refusal(request);
    }
}

TEST(TsModel, NamesOfTheDemoBoundary) {
    DemoRequest demo;
    // Built with class name Demo and no extern types or import aliases. Types keep boundary order,
    // each with a descriptor named after it plus "Type". Facility interfaces are prefixed with the
    // class name.
    const auto model = build_ts_model(demo.boundary, "Demo", {}, {});
    ASSERT_TRUE(model) << model.error().text();
    std::vector<std::string> types;
    for (const TsType& type : model->types)
        types.push_back(type.name + " " + type.descriptor);
    EXPECT_EQ(types, (std::vector<std::string>{"Point pointType", "Tree treeType", "Op opType",
                                               "Handle handleType"}));
    EXPECT_EQ(model->types[1].constructors[1].tag, "node");
    EXPECT_EQ(model->async_facilities[0].handler, "OpHandler");
    EXPECT_EQ(model->async_facilities[0].dispatcher, "performOp");
    EXPECT_EQ(model->facilities[0].property, "clock");
    EXPECT_EQ(model->facilities[0].interface, "DemoClock");
}

// Each change to the demo boundary and the collision it makes, or the name it gives.
TEST(TsModel, Collisions) {
    DemoRequest demo;
    const auto error_of = [](const Boundary& boundary, const std::string& class_name) {
        const auto model = build_ts_model(boundary, class_name, {}, {});
        return model ? std::string() : model.error().text();
    };
    // A class named Point meets the generated Point type, and the error names both sides.
    EXPECT_NE(error_of(demo.boundary, "Point").find("a generated declaration"), std::string::npos);
    EXPECT_NE(error_of(demo.boundary, "Point").find("type Demo.Point"), std::string::npos);

    Boundary kind_field = demo.boundary;
    // In table type 2 a field named kind meets the constructor tag; in table type 0 the same
    // rename is accepted.
    kind_field.table.types[2].ctors[0].fields[0].name = "kind";
    EXPECT_NE(error_of(kind_field, "Demo").find("the constructor tag"), std::string::npos);
    Boundary kind_single = demo.boundary;
    kind_single.table.types[0].ctors[0].fields[0].name = "kind";
    EXPECT_EQ(error_of(kind_single, "Demo"), "");

    Boundary main_name = demo.boundary;
    // The namespace parts join into one name, fooRunMain. A plain runMain instead meets the
    // class's method for the program's main.
    main_name.functions[0].lean_name = "Foo.runMain";
    const auto renamed = build_ts_model(main_name, "Demo", {}, {});
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->function_names[0], "fooRunMain");
    main_name.functions[0].lean_name = "runMain";
    EXPECT_NE(error_of(main_name, "Demo").find("the program's `main`"), std::string::npos);

    Boundary socket = demo.boundary;
    // The last part of the id, socket-pool, gives the property socketPool and the interface
    // DemoSocketPool.
    socket.facilities[0].id = "net.socket-pool";
    const auto pool = build_ts_model(socket, "Demo", {}, {});
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->facilities[0].property, "socketPool");
    EXPECT_EQ(pool->facilities[0].interface, "DemoSocketPool");
    // The loader keeps each facility in a local beside `facilities` and `options`.
    socket.facilities[0].id = "net.options";
    EXPECT_NE(error_of(socket, "Demo").find("a local of the generated loader"), std::string::npos);
}

TEST(TsModel, ExternTypesThatHoldHandlesAreRefused) {
    DemoRequest demo;
    const TsImportAliases aliases{{"geo", "ext0"}};
    // The map takes a table type index to an import and a type name, and ext0 aliases the import
    // geo. Type 3 holds handles, so the mapping is refused.
    const auto opaque = build_ts_model(demo.boundary, "Demo", {{3, {"geo", "Handle"}}}, aliases);
    ASSERT_FALSE(opaque);
    EXPECT_NE(opaque.error().text().find("the TypeScript extern type `Demo.Handle` holds Lean "
                                         "values by handle"),
              std::string::npos);
    // A recursive type is walked once.
    const auto tree = build_ts_model(demo.boundary, "Demo", {{1, {"geo", "Tree"}}}, aliases);
    ASSERT_TRUE(tree) << tree.error().text();
    // An accepted extern type is named through its import alias and gets a descriptor of its own.
    EXPECT_EQ(tree->types[1].name, "ext0.Tree");
    EXPECT_EQ(tree->types[1].descriptor, "extTreeType");
}

TEST(TsModel, Mappings) {
    DemoRequest demo;
    const auto model = build_ts_model(demo.boundary, "Demo", {}, {});
    ASSERT_TRUE(model);
    using wire::Type;
    using wire::TypeTag;
    // Parameter 26 passes over C, L, R, V and W: the import L, and in lower case the
    // descriptors' locals.
    const Type tree = Type::inductive(1, {Type::param(26)});
    // With 21 usable letters, index 26 falls in the second round at the sixth letter, F, so it is
    // named F1. Its descriptor is typeF1, or the local f1 in the lower-case form.
    EXPECT_EQ(ts_type(*model, tree), "Tree<F1>");
    EXPECT_EQ(ts_descriptor(*model, tree, true), "treeType(typeF1)");
    EXPECT_EQ(ts_descriptor(*model, tree, false), "treeType(f1)");
    const Type function =
        Type::function({Type::simple(TypeTag::Nat), Type::simple(TypeTag::String)},
                       Type::option(Type::simple(TypeTag::Unit)));
    // Function parameters are named a0, a1 and so on; Nat becomes bigint, and Option comes from
    // the support import L.
    EXPECT_EQ(ts_type(*model, function), "((a0: bigint, a1: string) => L.Option<null>)");
    EXPECT_EQ(ts_descriptor(*model, function, true), "L.func([L.NAT, L.STRING], L.option(L.UNIT))");
    // Except becomes L.Except, a product becomes a tuple, UInt64 becomes bigint, and Opaque
    // becomes L.Opaque.
    EXPECT_EQ(ts_type(*model, Type::except(Type::simple(TypeTag::String),
                                           Type::prod(Type::simple(TypeTag::UInt64),
                                                      Type::simple(TypeTag::Opaque)))),
              "L.Except<string, [bigint, L.Opaque]>");
    // An IO action returning Unit gives void, and an async result gives a Promise.
    EXPECT_EQ(ts_return_type(*model, wire::Returns::io(Type::simple(TypeTag::Unit))), "void");
    EXPECT_EQ(ts_return_type(*model, wire::Returns::async(2, {}, Type::simple(TypeTag::Nat))),
              "Promise<bigint>");
    // The async result names its facility's descriptor, opType() for type 2, and type parameter 0
    // is named typeA.
    EXPECT_EQ(ts_result_descriptor(*model, wire::Returns::async(2, {}, Type::simple(TypeTag::Nat))),
              "L.asyncProgram(opType(), L.NAT)");
    EXPECT_EQ(ts_result_descriptor(
                  *model, wire::Returns::eio(Type::simple(TypeTag::String), Type::param(0))),
              "L.eio(L.STRING, typeA)");
}

TEST(TsFiles, ShapesOfTheDemoProgram) {
    DemoRequest demo;
    const GeneratedFiles files = generated(demo.request());
    const std::string& js = files.at("index.js");
    // Point has one constructor and no trivial entry: its index is written and checked.
    EXPECT_TRUE(contains(js, "      w.u32(0);\n      try { L.NAT.encode(w, v.x); } catch (e) { throw "
                             "L.at(e, \".x\"); }\n"));
    EXPECT_TRUE(contains(js,
                         "      if (c !== 0) throw new L.MalformedError(`constructor index "
                         "${c} of Demo.Point`);\n      return ({ x: L.NAT.decode(r), y: "
                         "L.UINT32.decode(r) });\n"));
    // Tree is generic: its values may nest without bound, so it is described as data, its
    // constructors by tag.
    EXPECT_TRUE(contains(js,
                         "export function treeType(a) {\n  return L.inductive(treeType, [a], "
                         "{ position: 1, lean: \"Demo.Tree\" }, () => [\n    [\"leaf\", []],\n"));
    // Point is neither: written and read by code of its own.
    EXPECT_TRUE(contains(js, "    L.inductiveExpr(0),\n"));
    // The opaque type and the loader's checks of every facility operation.
    EXPECT_TRUE(contains(js, "export class Handle extends L.Opaque {}\n"));
    // The loader checks that each facility operation is a function before the program runs, and
    // names the facility id and operation when one is missing.
    EXPECT_TRUE(contains(js,
                         "  if (typeof facilities.clock?.now !== \"function\") throw new "
                         "L.MissingFacilityError(\"demo.clock\", \"now\");\n"));
    // The method forwards to the program with the exported symbol name demo__run_main.
    EXPECT_TRUE(contains(js,
                         "  runMain(args) {\n    return this.#program.runMain("
                         "\"demo__run_main\", args);\n  }\n"));
    EXPECT_TRUE(js.ends_with("  return new Demo(program);\n}\n"));
    expect_node_parses(js);

    const std::string& dts = files.at("index.d.ts");
    EXPECT_TRUE(contains(dts, "export type Tree<A> =\n  | { readonly kind: \"leaf\" }\n"));
    EXPECT_TRUE(contains(dts, "export function treeType<A>(a: L.Type<A>): L.Type<Tree<A>>;\n"));
    // options is required here because the program has facilities; without them it becomes
    // optional, as the next test shows.
    EXPECT_TRUE(contains(dts, "export function load(options: LoadOptions): Promise<Demo>;\n"));
    // The facility's interface documentation lists the properties it satisfies.
    EXPECT_TRUE(contains(dts, "satisfies Demo.Clock.monotone, Demo.Clock.bounded. */\n"));
}

TEST(TsFiles, AProgramWithoutTypesOrFacilities) {
    DemoRequest demo;
    demo.boundary.types.clear();
    demo.boundary.table.types.clear();
    demo.boundary.functions.clear();
    demo.boundary.facilities.clear();
    demo.boundary.async_facilities.clear();
    demo.boundary.run_main.reset();
    const GeneratedFiles files = generated(demo.request());
    const std::string& js = files.at("index.js");
    // Without types, leanTypes is an empty frozen object, and the class holds only its private
    // #program.
    EXPECT_TRUE(contains(js, "export const leanTypes = Object.freeze({\n});\n"));
    EXPECT_TRUE(contains(js,
                         "export class Demo {\n  #program;\n  constructor(program) {\n    "
                         "this.#program = program;\n  }\n}\n"));
    EXPECT_FALSE(contains(js, "const facilities"));
    expect_node_parses(js);
    EXPECT_TRUE(contains(files.at("index.d.ts"),
                         "export function load(options?: LoadOptions): Promise<Demo>;\n"));
}

// A type is described as data where its values can hold values of its own type: through
// containers and type arguments, but not through functions, which hold no values.
TEST(TsFiles, TypesThatHoldThemselvesAreDescribedAsData) {
    using wire::Type;
    using wire::TypeTag;
    // The start of Point's descriptor when it is written as data through L.inductive.
    const std::string data = "export function pointType() {\n  return L.inductive(pointType, [], "
                             "{ position: 0, lean: \"Demo.Point\" }, () => [\n    [null, [";
    // Option, a list of pairs and Tree can hold a Point, so they nest; Nat and a function from
    // Point to Point do not.
    const std::vector<std::pair<Type, bool>> rows = {
        {Type::simple(TypeTag::Nat), false},
        {Type::option(Type::inductive(0, {})), true},
        {Type::list(Type::prod(Type::simple(TypeTag::Nat), Type::inductive(0, {}))), true},
        {Type::inductive(1, {Type::inductive(0, {})}), true},
        {Type::function({Type::inductive(0, {})}, Type::inductive(0, {})), false},
    };
    for (const auto& [field, nests] : rows) {
        DemoRequest demo;
        // Replaces the first field of Point's single constructor with the type of the row.
        demo.boundary.table.types[0].ctors[0].fields[0].ty = field;
        const std::string js = generated(demo.request()).at("index.js");
        // On a mismatch the message shows 300 characters from pointType() on.
        EXPECT_EQ(contains(js, data), nests) << js.substr(js.find("pointType()"), 300);
        expect_node_parses(js);
    }
}

// A type of another package is written by that package's descriptor, whose steps the loop of
// vorpa-ts drives with the rest of the value.
TEST(TsFiles, ExternTypesTakeTheProvidedDescriptor) {
    DemoRequest demo;
    GenerateRequest request = demo.request();
    // Demo.Tree maps to the type Tree of the package shapes. The generated code fetches that
    // package's descriptor through the alias ext0 and hands it to L.provided with the inductive
    // expression of position 1.
    request.extern_types = {{"Demo.Tree", {"shapes", "Tree"}}};
    const std::string js = generated(request).at("index.js");
    EXPECT_TRUE(contains(js,
                         "  const provided = ext0.leanTypes[\"Demo.Tree\"].type(a);\n"
                         "  return L.provided(L.inductiveExpr(1, a.expr), provided);\n}\n"))
        << js;
    expect_node_parses(js);
}

// Lean names reach comments, string and template literals escaped for each.
TEST(TsFiles, LeanNamesStayInsideTheirLiterals) {
    DemoRequest demo;
    demo.boundary.types[0].lean_name = "Demo.`Point*/${x}";
    demo.boundary.types[1].lean_name = "Demo.`Tree\"*/${x}";
    // With its constructors cleared, Point's decoder refuses every index, so its escaped name
    // appears in that error.
    demo.boundary.table.types[0].ctors.clear();
    const GeneratedFiles files = generated(demo.request());
    const std::string& js = files.at("index.js");
    EXPECT_TRUE(contains(js, "/** Describes Demo.`Tree\"* /${x} for polymorphic functions. */"));
    EXPECT_TRUE(contains(js, "is not a constructor of Demo.\\`Point*/\\${x}`);"));
    EXPECT_TRUE(contains(js, "lean: \"Demo.`Tree\\\"*/${x}\" }"));
    expect_node_parses(js);
    // A type without constructors has no values.
    EXPECT_TRUE(contains(files.at("index.d.ts"), "export type PointX = never;\n"));
}

}  // namespace
}  // namespace vorpa::codegen::ts
