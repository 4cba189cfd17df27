/*
 * Tests the Python generator end to end. It covers the files written for a standalone package or
 * for a module embedded in a host, and the package version and program identity they carry. It
 * also covers refusals of bad options and colliding names, and the text of the generated module.
 * Most tests build a request from DemoRequest, change one field of its boundary or options, and
 * search the generated file map for substrings. Generated modules are also handed to python3, so a
 * syntax error or compile warning fails the test.
 */
#include "codegen/python/python_generator.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/python/python_module.h"
#include "codegen/python/python_names.h"
#include "tests/codegen/c/c_api_request.h"
#include "tests/codegen/generator_answers.h"
#include "tests/helpers/run_program.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::codegen::python {
namespace {

using c::fixture::DemoRequest;

using test::paths_of;

// The refusal of a request: its one Configuration message, or "" when it is accepted.
std::string refusal(const GenerateRequest& request) {
    return test::configuration_refusal(generate_python(request));
}

// Python itself reads the module: it parses, and compiles without a warning.
void expect_python_reads(const std::string& module) {
    // Writes the module to a temporary directory and only compiles it, so imports of the support
    // package or the native library need not resolve. -W error turns any compile-time warning,
    // such as one for an invalid escape sequence, into a nonzero status.
    const test::TempDirectory dir;
    const auto path = dir.write("module.py", module);
    const auto run = test::run_program(
        "python3", {"-W", "error", "-c",
                    "import sys; compile(open(sys.argv[1], encoding='utf-8').read(), "
                    "sys.argv[1], 'exec')",
                    path.string()});
    EXPECT_EQ(run.status, 0) << run.err;
}

// Returns the first whole line that begins with start, without its newline, or empty text when
// none does. Only text after a newline is searched, so the very first line never matches. On a
// last line with no newline, find returns npos and substr runs to the end.
std::string line_starting(const std::string& text, std::string_view start) {
    const std::size_t at = text.find("\n" + std::string(start));
    if (at == std::string::npos) return "";
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

TEST(PythonGenerator, StandalonePackageFilesAndDefaults) {
    DemoRequest demo;
    // Only the .c files become library sources, listed in path order with identity.c last, while
    // the header is still copied into the package.
    demo.program_files = {{"program/a.h", "a"}, {"program/modules/m.c", "m"}, {"program/b.c", "b"}};
    demo.boundary.id = "my_app";
    const auto files = generate_python(demo.request());
    ASSERT_TRUE(files) << files.error()[0].debug();
    EXPECT_EQ(paths_of(*files),
              (std::vector<std::string>{"CMakeLists.txt", "identity.c", "program/a.h",
                                        "program/b.c", "program/modules/m.c", "pyproject.toml",
                                        "src/my_app/__init__.py", "src/my_app/py.typed"}));
    EXPECT_EQ(files->at("src/my_app/py.typed"), "\n");
    const std::string& pyproject = files->at("pyproject.toml");
    // The package my_app becomes the distribution my-app. The default version is 0.1.0 with a
    // local part of exactly twelve lowercase hex digits.
    const std::regex name_and_version("\nname = \"my-app\"\n"
                                      "version = \"0\\.1\\.0\\+[0-9a-f]{12}\"\n");
    EXPECT_TRUE(std::regex_search(pyproject, name_and_version)) << pyproject;
    EXPECT_NE(pyproject.find("wheel.packages = [\"src/my_app\"]\n"), std::string::npos);
    const std::string& cmake = files->at("CMakeLists.txt");
    EXPECT_NE(cmake.find("add_library(my_app_lean SHARED\n  program/b.c\n  program/modules/m.c\n"
                         "  identity.c\n)\n"),
              std::string::npos)
        << cmake;
    // Listing RUNTIME as well as LIBRARY covers platforms where CMake installs a shared library as
    // a runtime file.
    EXPECT_TRUE(cmake.ends_with(
        "install(TARGETS my_app_lean LIBRARY DESTINATION my_app RUNTIME DESTINATION my_app)\n"));
    expect_python_reads(files->at("src/my_app/__init__.py"));
}

// pip installs a wheel over an installed one only when its version differs: the default
// version follows the package's contents and the compiled program, and a given one stays.
TEST(PythonGenerator, TheDefaultVersionFollowsTheContents) {
    // On failure it returns the first error's debug text, so a comparison fails while showing that
    // error.
    const auto version_of = [](const GenerateRequest& request) {
        const auto files = generate_python(request);
        if (!files) return files.error()[0].debug();
        return line_starting(files->at("pyproject.toml"), "version = ");
    };
    DemoRequest demo;
    demo.program_files["program/demo.c"] = "int x = 1;\n";
    const std::string first = version_of(demo.request());
    // The same request gives the same version.
    EXPECT_EQ(version_of(demo.request()), first);
    // Changing the contents of a program file changes the version.
    demo.program_files["program/demo.c"] = "int x = 2;\n";
    EXPECT_NE(version_of(demo.request()), first);
    // With the file restored, a different runtime version alone still changes it.
    demo.program_files["program/demo.c"] = "int x = 1;\n";
    demo.runtime.version = "0.3.1";
    EXPECT_NE(version_of(demo.request()), first);
    GenerateRequest given = demo.request();
    given.options = {{"version", "2.0.0"}};
    // A version given as an option is written as is.
    EXPECT_EQ(version_of(given), R"(version = "2.0.0")");
}

TEST(PythonGenerator, EmbeddedModuleFiles) {
    DemoRequest demo;
    demo.program_files = {{"program/b.c", "b"}};
    GenerateRequest request = demo.request();
    // The embed option switches to a module inside a host: no pyproject.toml or py.typed is
    // written, and __init__.py sits at the top.
    request.options = {{"embed", "host.native"}};
    const auto files = generate_python(request);
    ASSERT_TRUE(files) << files.error()[0].debug();
    EXPECT_EQ(paths_of(*files), (std::vector<std::string>{"CMakeLists.txt", "__init__.py",
                                                          "identity.c", "program/b.c"}));
    const std::string& cmake = files->at("CMakeLists.txt");
    // The dotted module path becomes the slash path the library is installed under, and the CMake
    // file carries no cmake_minimum_required line.
    EXPECT_NE(cmake.find("\n# and installs it into the module host/native.\n"), std::string::npos);
    EXPECT_EQ(cmake.find("cmake_minimum_required"), std::string::npos);
    EXPECT_TRUE(
        cmake.ends_with("LIBRARY DESTINATION host/native RUNTIME DESTINATION host/native)\n"));
}

// The module and the library carry one identity of the program, which changes with any of its
// files: a module refuses a library built from another version of the program.
TEST(PythonGenerator, ModuleAndLibraryCarryTheProgramsIdentity) {
    // Generates the package with the text of b.c replaced and returns the identity that identity.c
    // returns. It also checks that the module passes the types symbol, the identity function's
    // name and that same identity to vorpa_py.Program.
    const auto identity_of = [](std::string b_text) {
        DemoRequest demo;
        demo.program_files = {{"program/a.h", "a"}, {"program/b.c", std::move(b_text)}};
        demo.boundary.id = "my_app";
        const auto files = generate_python(demo.request());
        EXPECT_TRUE(files);
        const std::string& c_file = files->at("identity.c");
        const std::size_t quote = c_file.find("return \"");
        EXPECT_NE(quote, std::string::npos) << c_file;
        // 8 is the length of `return "`, so the 64 characters after the opening quote are taken as
        // the identity.
        const std::string identity = c_file.substr(quote + 8, 64);
        EXPECT_NE(c_file.find("const char *my_app_lean_identity(void) {"), std::string::npos);
        EXPECT_NE(files->at("src/my_app/__init__.py")
                      .find(fmt::format("_program = vorpa_py.Program(_library(), \"{}\", "
                                        "\"my_app_lean_identity\", \"{}\")\n",
                                        demo.boundary.types_symbol, identity)),
                  std::string::npos);
        return identity;
    };
    const std::string first = identity_of("b");
    EXPECT_EQ(first.size(), 64u);
    // Equal program files give an equal identity, and a changed file gives a different one.
    EXPECT_EQ(identity_of("b"), first);
    EXPECT_NE(identity_of("b2"), first);
}

TEST(PythonGenerator, SupportPackageRequirement) {
    const struct {
        decltype(distribution::Distribution::source) source;
        std::string_view requirement;
    } cases[] = {
        {distribution::Distribution::Local{"/opt/rt/"}, "\"vorpa-py @ file:///opt/rt/python\""},
        {distribution::Distribution::Local{"C:/rt dir"},
         "\"vorpa-py @ file:///C:/rt%20dir/python\""},
        {distribution::Distribution::Local{"/a\\b\"c%/é"},
         "\"vorpa-py @ file:///a%5Cb%22c%25/%C3%A9/python\""},
        {distribution::Distribution::Release{}, "\"vorpa-py==0.3.0\""},
    };
    // A local runtime becomes a file URL to its python directory. A trailing slash is not doubled,
    // a drive path gets the third slash, and backslash, quote, percent and the UTF-8 bytes of é
    // are percent-encoded. A release is pinned to one exact version.
    for (const auto& c : cases) {
        DemoRequest demo;
        demo.runtime.distribution.source = c.source;
        const std::string pyproject = write_pyproject(demo.request(), "demo", "demo", "1");
        EXPECT_EQ(line_starting(pyproject, "dependencies"),
                  "dependencies = [" + std::string(c.requirement) + "]");
        // The same requirement must also appear in the build-system requires, next to
        // scikit-build-core.
        EXPECT_NE(pyproject.find("requires = [\"scikit-build-core>=0.10\", " +
                                 std::string(c.requirement) + "]"),
                  std::string::npos);
    }
}

TEST(PythonGenerator, Refusals) {
    // When the message is set, the refusal only has to start with it, so a short expectation
    // checks just its opening words.
    const struct {
        TextMap options;
        ExternTypeMap extern_types;
        std::string_view id;
        std::string_view message;  // empty: accepted
    } cases[] = {
        {{{"module", "x"}},
         {},
         "demo",
         "the python generator has no option `module` (options: package, distribution, version, "
         "embed)"},
        {{},
         {},
         "_demo",
         "`_demo` cannot name a Python package: use lowercase letters, digits and `_`, starting "
         "with a letter (option `package`)"},
        {{{"package", "type"}},
         {},
         "demo",
         "`type` cannot name a Python package: use lowercase letters, digits and `_`, starting "
         "with a letter (option `package`)"},
        {{{"package", "My"}}, {}, "demo", "`My` cannot name a Python package"},
        {{{"package", "vorpa_py"}},
         {},
         "demo",
         "`vorpa_py` cannot name a Python package: it is the name of the support package "
         "(option `package`)"},
        {{{"package", "my_pkg2"}}, {}, "demo", ""},
        // pip refuses these distribution names when it builds the package.
        {{{"distribution", "hello world"}},
         {},
         "demo",
         "`hello world` cannot name a Python distribution: use ASCII letters, digits, `.`, `-` "
         "and `_`, starting and ending with a letter or digit (option `distribution`)"},
        {{{"distribution", "-hello"}}, {}, "demo", "`-hello` cannot name a Python distribution"},
        {{{"distribution", "hello_"}}, {}, "demo", "`hello_` cannot name a Python distribution"},
        {{{"distribution", "hello!"}}, {}, "demo", "`hello!` cannot name a Python distribution"},
        {{{"distribution", ""}}, {}, "demo", "`` cannot name a Python distribution"},
        {{{"package", "hello_"}}, {}, "demo", "`hello-` cannot name a Python distribution"},
        {{{"package", "hello_"}, {"distribution", "Hello.World_2"}}, {}, "demo", ""},
        {{{"package", "os"}}, {}, "demo", ""},
        {{{"embed", "app._native"}}, {}, "demo", ""},
        {{{"embed", "app.__native"}},
         {},
         "demo",
         "`app.__native` cannot name a Python module: dotted lowercase identifiers, each may "
         "start with `_` (option `embed`)"},
        {{{"embed", "app..x"}}, {}, "demo", "`app..x` cannot name a Python module"},
        {{{"embed", "App.x"}}, {}, "demo", "`App.x` cannot name a Python module"},
        {{{"embed", "app.class"}}, {}, "demo", "`app.class` cannot name a Python module"},
        {{{"embed", ""}}, {}, "demo", "`` cannot name a Python module"},
        {{{"embed", "app"}, {"version", "1"}},
         {},
         "demo",
         "the Python option `version` names a package of its own, and `embed` a module of the "
         "host's"},
        {{{"embed", "app"}, {"package", "p"}, {"version", "1"}},
         {},
         "demo",
         "the Python option `package` names a package of its own"},
        {{}, {{"Demo.Point", {"geometry", "Point"}}}, "demo", ""},
        {{},
         {{"Demo.Point", {"geo; import os", "Point"}}},
         "demo",
         "the extern type for Demo.Point has package \"geo; import os\" for the python "
         "generator, which is not a Python module path (dotted ASCII identifiers)"},
        {{},
         {{"Demo.Point", {"geometry", "Point()"}}},
         "demo",
         "the extern type for Demo.Point has name \"Point()\" for the python generator"},
        {{},
         {{"Demo.Nothing", {"geometry", "Point"}}},
         "demo",
         "extern-types names the Lean type `Demo.Nothing`, which no exported function or host "
         "extern of the program uses"},
    };
    // The id becomes the default package name, which is why _demo is refused without any option.
    // The package hello_ is refused through the distribution hello- derived from it, and passes
    // once a distribution is given. Embed segments may start with one underscore but not two.
    for (const auto& c : cases) {
        DemoRequest demo;
        demo.boundary.id = c.id;
        GenerateRequest request = demo.request();
        request.options = c.options;
        request.extern_types = c.extern_types;
        // Options and extern types replace those of the demo request rather than adding to them.
        const std::string message = refusal(request);
        if (c.message.empty()) {
            EXPECT_EQ(message, "") << c.id;
        } else {
            EXPECT_TRUE(message.starts_with(c.message)) << message;
        }
    }
}

// Two Lean things that one Python name would stand for are refused, naming both.
TEST(PythonGenerator, NameCollisionsAreRefused) {
    // Applies a change to the demo boundary and returns the refusal of the request built from it.
    const auto renamed = [](auto&& change) {
        DemoRequest demo;
        change(demo.boundary);
        return refusal(demo.request());
    };
    // Both facility ids end in clock, so both protocols would be named Clock.
    EXPECT_EQ(renamed([](Boundary& b) { b.facilities[1].id = "other.clock"; }),
              "facility demo.clock and facility other.clock would both be named `Clock` in "
              "Python; rename one of them in Lean");
    EXPECT_EQ(
        renamed([](Boundary& b) { b.facilities[0].operations[1].declaration = "Demo.Other.now"; }),
        "operation Demo.Clock.now and operation Demo.Other.now would both be named `now` "
        "in Python; rename one of them in Lean");
    // fooBar and foo_bar snake-case to the same foo_bar.
    EXPECT_EQ(renamed([](Boundary& b) {
                  b.functions[0].lean_name = "Demo.fooBar";
                  b.functions[1].lean_name = "Demo.foo_bar";
              }),
              "function Demo.fooBar and function Demo.foo_bar would both be named `foo_bar` in "
              "Python; rename one of them in Lean");
    // A function named like a claimed name takes more of its Lean name.
    DemoRequest demo;
    // point_type is already the name of the Point type's descriptor, so the function adds its Demo
    // component and becomes demo_point_type.
    demo.boundary.functions[0].lean_name = "Demo.point_type";
    const auto naming = build_python_names(demo.request(), {});
    ASSERT_TRUE(naming) << naming.error().debug();
    EXPECT_EQ(naming->names.functions[0], "demo_point_type");
}

TEST(PythonNames, TypesConstructorsFacilitiesAndFields) {
    DemoRequest demo;
    // The two types share the last component Shape. Their class names use both components,
    // GeoShape and OtherShape, and the descriptor and descriptor-class names follow the class
    // name.
    demo.boundary.types[0].lean_name = "Geo.Shape";
    demo.boundary.types[1].lean_name = "Other.Shape";
    // The dashed last part of the facility id gives the protocol MyConsole and the installer
    // set_my_console.
    demo.boundary.facilities[1].id = "app.my-console";
    const auto naming = build_python_names(demo.request(), {});
    ASSERT_TRUE(naming) << naming.error().debug();
    const PythonNames& names = naming->names;
    EXPECT_EQ(names.types[0].class_name, "GeoShape");
    EXPECT_EQ(names.types[0].descriptor, "geo_shape_type");
    EXPECT_EQ(names.types[0].descriptor_class, "_GeoShapeType");
    EXPECT_EQ(names.types[1].class_name, "OtherShape");
    EXPECT_EQ(names.types[3].class_name, "Handle");
    EXPECT_EQ(names.types[3].descriptor, "handle_type");
    EXPECT_EQ(names.facilities[1].protocol, "MyConsole");
    EXPECT_EQ(names.facilities[1].installer, "set_my_console");
    EXPECT_EQ(names.async_facilities[0].handler, "OpHandler");
    // "op" is a name of the module's own, escaped.
    EXPECT_EQ(names.async_facilities[0].perform, "_perform_op_");
}

TEST(PythonNames, IdentifierRules) {
    const struct {
        std::string_view name;
        std::size_t position;
        std::string_view field;
    } fields[] = {
        {"type_a", 0, "type_a_"}, {"type", 0, "type_"},
        {"self", 1, "self_"},     {"", 2, "x2"},
        {"___", 3, "x3"},         {"camelCase", 0, "camel_case"},
        {"w", 0, "w_"},           {"handler", 0, "handler_"},
    };
    // A field named like a generated member, a keyword or type_a gets a trailing underscore. A
    // name with no usable characters becomes x and its position, and camelCase is snake-cased.
    for (const auto& f : fields)
        EXPECT_EQ(python_field_name(f.name, f.position), f.field) << f.name;
    const std::vector<std::string> digit{"2d"};
    // A digit-led class name gets the X_ prefix, no components give empty text, and None, a Python
    // constant, gains an underscore.
    EXPECT_EQ(python_class_name(digit), "X_2d");
    EXPECT_EQ(python_class_name(std::vector<std::string>{}), "");
    const std::vector<std::string> none{"None"};
    EXPECT_EQ(python_class_name(none), "None_");
}

// A parameter keeps its name unless the function needs that name itself: a keyword call by the
// Lean name works, and refusals name the parameter as the caller knows it.
TEST(PythonNames, ParametersAreRenamedOnlyOnAClash) {
    // Only the types list is filled: its descriptor point_type is a name the module itself holds.
    PythonNames names;
    names.types.push_back({"Point", "point_type", "_PointType", {}});
    const std::vector<std::string> lean{"c",        "w",          "self",   "handler", "x",
                                        "x",        "class",      "vorpa_py", "point_type",
                                        "type_a",   "_program",   ""};
    // In a plain function self, handler and w keep their names, and the second x becomes x2. The
    // keyword class and the module's own names vorpa_py and point_type gain an underscore,
    // _program loses its leading one, and the empty name at position 11 becomes x11.
    EXPECT_EQ(python_parameter_names(lean, names),
              (std::vector<std::string>{"c", "w", "self", "handler", "x", "x2", "class_",
                                        "vorpa_py_", "point_type_", "type_a_", "program", "x11"}));
    // The third argument lists the names the function itself uses, so self clashes only in a
    // method and handler only in an async handler.
    constexpr std::string_view kMethod[] = {"self"};
    EXPECT_EQ(python_parameter_names(std::vector<std::string>{"self", "c"}, names, kMethod),
              (std::vector<std::string>{"self_", "c"}));
    constexpr std::string_view kAsync[] = {"handler"};
    EXPECT_EQ(python_parameter_names(std::vector<std::string>{"handler", "op"}, names, kAsync),
              (std::vector<std::string>{"handler_", "op"}));
}

TEST(PythonModule, TypeVariablesAfterTheTwentySixthLetter) {
    DemoRequest demo;
    // Twenty-eight parameters run past Z, and the type variables go on as A1 and B1, the way
    // TypeParamNames names them.
    demo.boundary.table.types[1].params = 28;
    const auto files = generate_python(demo.request());
    ASSERT_TRUE(files) << files.error()[0].debug();
    const std::string& module = files->at("src/demo/__init__.py");
    EXPECT_NE(module.find("\nZ = _t.TypeVar(\"Z\")\nA1 = _t.TypeVar(\"A1\")\nB1 = "
                          "_t.TypeVar(\"B1\")\n"),
              std::string::npos);
    expect_python_reads(module);
}

// Names and texts that come from Lean reach docstrings, f-strings and comments; none of them
// can end the text it stands in.
TEST(PythonModule, HostileTextsStayInsideTheirLiterals) {
    DemoRequest demo;
    // Triple quotes, backslashes, braces and newlines in the program, type and signature texts
    // would end or break a docstring, f-string or comment if copied raw.
    demo.program.name = "evil\"\"\"\nimport os\n#";
    demo.boundary.types[0].lean_name = "Demo.P{o}int\"\"\"\\N";
    demo.boundary.types[1].lean_name = "Demo.T{r}ee\"\n\\";
    demo.boundary.functions[0].lean_type = "Nat →\n\"\"\" \\x";
    demo.boundary.facilities[0].operations[0].lean_type = "\"\"\"\n";
    const auto files = generate_python(demo.request());
    ASSERT_TRUE(files) << files.error()[0].debug();
    expect_python_reads(files->at("src/demo/__init__.py"));
    // Neither the project file nor the CMake file may carry the injected text as a line of its
    // own.
    EXPECT_EQ(files->at("pyproject.toml").find("\nimport os"), std::string::npos);
    EXPECT_EQ(files->at("CMakeLists.txt").find("\nimport os"), std::string::npos);
}

// A type whose values are a class of another generated package: imported under an alias,
// its layout checked on import, its values written by that package's descriptor.
TEST(PythonModule, ExternTypes) {
    DemoRequest demo;
    GenerateRequest request = demo.request();
    request.extern_types = {{"Demo.Tree", {"shapes.gen", "Tree"}}, {"Demo.Point", {"geo", "Pt"}}};
    const auto files = generate_python(request);
    ASSERT_TRUE(files) << files.error()[0].debug();
    const std::string& module = files->at("src/demo/__init__.py");
    // Each providing module is imported once under a numbered alias, after vorpa_py.
    EXPECT_NE(module.find("\nimport vorpa_py\nimport geo as _ext_0\nimport shapes.gen as _ext_1\n"),
              std::string::npos);
    // The expected fingerprint is that of types[0], the boundary type that Demo.Point maps to.
    EXPECT_NE(module.find("\nif _ext_0.Pt.__vorpa_fingerprint__ != \"" +
                          demo.boundary.types[0].fingerprint + "\":\n"),
              std::string::npos);
    // The descriptor class builds the provided package's descriptor from its own type argument and
    // forwards deep, write and read to it.
    EXPECT_NE(module.find("\nclass _ExtType1(vorpa_py.Type):\n    \"\"\"Lean's Demo.Tree, provided "
                          "by shapes.gen.\"\"\"\n\n    def __init__(self, type_a):\n        "
                          "self.type_a = type_a\n        self._provided = "
                          "_ext_1.Tree.__vorpa_descriptor__(self.type_a)\n"),
              std::string::npos)
        << module;
    // As deep as the provided descriptor, and stepping with it.
    EXPECT_NE(
        module.find("    @property\n    def deep(self):\n        return self._provided.deep\n"),
        std::string::npos);
    EXPECT_NE(
        module.find("    def write(self, w, v):\n        return self._provided.write(w, v)\n\n"
                    "    def read(self, r):\n        return self._provided.read(r)\n"),
        std::string::npos);
    // Signatures name the provided class, and no class of its own is emitted for an extern type.
    EXPECT_NE(module.find("def size(t: _ext_1.Tree[int]) -> int:"), std::string::npos);
    EXPECT_EQ(module.find("class Point"), std::string::npos);
    expect_python_reads(module);
}

// A recursive type describes its constructors as data for vorpa_py.Declared's loop, its own
// type as `self`; a generic one keeps its own writing and reading and steps in the loop only
// where a type argument nests; other types write and read their values directly.
TEST(PythonModule, RecursiveAndGenericTypesDescribeTheirConstructors) {
    DemoRequest demo;
    demo.boundary.table.types[0].params = 1;  // Point becomes generic, not recursive
    const auto files = generate_python(demo.request());
    ASSERT_TRUE(files) << files.error()[0].debug();
    const std::string& module = files->at("src/demo/__init__.py");
    // Tree is recursive, so its class carries deep fixed to True and a constructor table. In the
    // table, self stands for the type itself and self.type_a for its argument, and there is no
    // encode of its own.
    const std::size_t tree = module.find("\nclass _TreeType(vorpa_py.Declared):\n");
    ASSERT_NE(tree, std::string::npos) << module;
    // The class text is cut at the tree_type function that follows it, so the searches stay inside
    // the class.
    const std::string tree_class = module.substr(tree, module.find("\ndef tree_type", tree) - tree);
    EXPECT_NE(tree_class.find("    lean = \"Demo.Tree\"\n    deep = True\n"), std::string::npos);
    EXPECT_NE(tree_class.find("            (TreeLeaf, ()),\n            (TreeNode, ((\"left\", "
                              "self), (\"value\", self.type_a), (\"right\", self))),\n"),
              std::string::npos)
        << tree_class;
    EXPECT_EQ(tree_class.find("def encode"), std::string::npos);
    const std::size_t point = module.find("\nclass _PointType(vorpa_py.Declared):\n");
    ASSERT_NE(point, std::string::npos) << module;
    const std::string point_class =
        module.substr(point, module.find("\ndef point_type", point) - point);
    // Point is generic but not recursive, so deep is a property that follows its argument. It
    // keeps its own encode besides the constructor table.
    EXPECT_EQ(point_class.find("deep = True"), std::string::npos);
    EXPECT_NE(
        point_class.find("    @property\n    def deep(self):\n        return self.type_a.deep\n"),
        std::string::npos);
    EXPECT_NE(point_class.find("(Point, ((\"x\", vorpa_py.NAT), (\"y\", vorpa_py.UINT32))),"),
              std::string::npos)
        << point_class;
    EXPECT_NE(point_class.find("def encode"), std::string::npos);
    // A type that is neither recursive nor generic derives from vorpa_py.Type directly.
    EXPECT_NE(module.find("\nclass _OpType(vorpa_py.Type):\n"), std::string::npos);
    expect_python_reads(module);
}

// A trivial structure is its one field on the wire; a type without constructors has no value
// to write, and its module still compiles.
TEST(PythonModule, TrivialStructuresAndEmptyTypes) {
    DemoRequest demo;
    // Cutting Point to one field and marking field 0 of constructor 0 trivial makes a Point value
    // that field alone on the wire.
    demo.boundary.table.types[0].ctors[0].fields.resize(1);
    demo.boundary.table.types[0].trivial = wire::TrivialField{0, 0};
    // Clearing the third type's constructors leaves a type with no value to write.
    demo.boundary.table.types[2].ctors.clear();
    const auto files = generate_python(demo.request());
    ASSERT_TRUE(files) << files.error()[0].debug();
    const std::string& module = files->at("src/demo/__init__.py");
    // Encoding writes only v.x, and a refusal from that field is raised again with .x as its
    // location.
    EXPECT_NE(module.find("    def encode(self, w, v):\n        if isinstance(v, Point):\n"
                          "            try:\n                vorpa_py.NAT.encode(w, v.x)\n"
                          "            except vorpa_py.REFUSED as error:\n"
                          "                raise vorpa_py.at(error, \".x\")\n        else:"),
              std::string::npos)
        << module;
    EXPECT_NE(
        module.find("    def decode(self, r):\n        return Point(vorpa_py.NAT.decode(r))\n"),
        std::string::npos);
    expect_python_reads(module);
}

TEST(PythonModule, DocstringAndFStringTexts) {
    // Each quote and backslash gets a backslash and the newline becomes a space, so the text
    // cannot close its docstring. Braces are doubled so an f-string shows them as text.
    EXPECT_EQ(python_docstring_text("a\"\"\"b\\c\nd"), "a\\\"\\\"\\\"b\\\\c d");
    EXPECT_EQ(python_fstring_text("{x}"), "{{x}}");
}

}  // namespace
}  // namespace vorpa::codegen::python
