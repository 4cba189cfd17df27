/*
 * Tests the C generator in two ways. Some tests check the files that generate_c returns in memory:
 * the CMake text, the copied program files, and refused extern types and release lists. Others run
 * end to end with vorpa-c-fixture, real CMake with Ninja, and a C host program. The end-to-end
 * helpers form a chain: write_package has the fixture write a package directory, write_mwe_package
 * calls it for the mwe response under the name "my-app", build_host writes a host CMakeLists.txt
 * over package directories and builds it, and expect_mwe_host_runs runs the built mwe_host and
 * checks its output. StandalonePackage exists only when VORPA_BUILD_DIR is defined; before each
 * test it builds a local runtime distribution in a scratch directory that the test body shares.
 */
#include "codegen/c/c_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "codegen/registry/generator_registry.h"
#include "tests/codegen/c/c_api_request.h"
#include "tests/codegen/generator_answers.h"
#include "tests/helpers/run_program.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::codegen::c {
namespace {

using fixture::DemoRequest;
using test::read_file;
using test::contains;

// Generates the demo request with the given options and returns its CMakeLists.txt. On a
// generation failure it records a non-fatal failure carrying the first error's text and returns an
// empty string, so the caller's later contains checks fail as well.
std::string generated_cmake(const DemoRequest& demo, TextMap options = {}) {
    GenerateRequest request = demo.request();
    request.options = std::move(options);
    auto files = generate_c(request);
    // The ternary reads error() only when `files` holds no value, since the message expression
    // must not touch the error of a success.
    EXPECT_TRUE(files) << (files ? "" : files.error().front().text());
    return files ? files->at("CMakeLists.txt") : "";
}

// Returns the fixed text "no error" when generation succeeds, so a test can expect acceptance with
// the same call. Otherwise it requires the first error to be of the Configuration kind and returns
// that error's text; any later errors are not looked at.
std::string first_error(const GenerateRequest& request) {
    auto files = generate_c(request);
    if (files) return "no error";
    EXPECT_TRUE(
        std::holds_alternative<error::CodegenError::Configuration>(files.error().front().kind));
    return files.error().front().text();
}

// The generated package over the fixture's real C program, written into `into` by
// `vorpa-c-fixture request` from the request's JSON form. With a program name, the
// response's Boundary under that name replaces the request's.
void write_package(const std::filesystem::path& into, DemoRequest& demo, TextMap options,
                   const std::string& response = VORPA_BOUNDARY_FIXTURES "/response.cbor",
                   const std::optional<std::string>& name = std::nullopt) {
    // This directory holds the fixture's program files and the request JSON and is removed on
    // return, after the package has been written into `into`.
    const vorpa::test::TempDirectory program;
    std::vector<std::string> named;
    // `named` keeps the optional "--name" pair so that both the "program" run and the "boundary"
    // run of the fixture get the same name.
    if (name) named = {"--name", *name};
    std::vector<std::string> args = {"program"};
    args.insert(args.end(), named.begin(), named.end());
    // With name "my-app" the arguments become {"program", "--name", "my-app", response,
    // "<tmp>/files"}.
    args.insert(args.end(), {response, (program.path() / "files").string()});
    const auto run = vorpa::test::run_program(VORPA_C_FIXTURE, args);
    // An ASSERT here returns only from this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_EQ(run.status, 0) << run.err;
    if (name) {
        args = {"boundary"};
        args.insert(args.end(), named.begin(), named.end());
        args.push_back(response);
        const auto described = vorpa::test::run_program(VORPA_C_FIXTURE, args);
        ASSERT_EQ(described.status, 0) << described.err;
        // The fixture prints the boundary as JSON. Parsing it and replacing both demo.boundary and
        // the program name keeps the request consistent with the named program whose files were
        // just written.
        auto boundary = boundary_from_json(described.out);
        ASSERT_TRUE(boundary) << boundary.error().text();
        demo.boundary = *std::move(boundary);
        demo.program.name = *name;
    }
    const auto files = program.path() / "files";
    // Each regular file is keyed by its path relative to `files`, so "<tmp>/files/program/a.c"
    // becomes "program/a.c". Directories are skipped, and an existing entry under the same key is
    // overwritten.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(files)) {
        if (entry.is_regular_file())
            demo.program_files[std::filesystem::relative(entry.path(), files).string()] =
                read_file(entry.path());
    }
    GenerateRequest request = demo.request();
    request.options = std::move(options);
    std::string json;
    // The request reaches the fixture as JSON, so this path also covers write_json and the
    // fixture's request reader.
    ASSERT_TRUE(request.write_json(json));
    const auto request_file = program.write("request.json", json);
    // The fixture writes the generated package straight into `into`, which the caller later adds
    // to a host project.
    const auto generated = vorpa::test::run_program(
        VORPA_C_FIXTURE, {"request", request_file.string(), into.string()});
    ASSERT_EQ(generated.status, 0) << generated.err;
}

// The package of corpus dump 004, whose one export `mwe` is UInt64 -> UInt64: program
// "my-app", so its library and header are my_app.
void write_mwe_package(const std::filesystem::path& into, const distribution::RuntimeInfo& runtime,
                       TextMap options) {
    DemoRequest demo;
    demo.runtime = runtime;
    // Passing a name makes write_package replace the demo boundary with the one the fixture
    // describes under "my-app".
    write_package(into, demo, std::move(options), VORPA_MWE_RESPONSE, "my-app");
}

// How a host project gives the packages it adds the runtime.
enum class HostRuntime {
    Headers,   // an IMPORTED interface target over this checkout's headers: compiling only
    Imported,  // an IMPORTED target over this build's runtime library
    Found,     // none: the packages find it themselves
};

// A host project below `dir` that adds the package directories `packages` and, when it adds
// the mwe package (`my_app`) and can link, the C host that calls it (`mwe_host`). Configures
// it into `build` and builds everything with warnings as errors.
vorpa::test::ProgramRun build_host(const std::filesystem::path& dir,
                                   const std::vector<std::string>& packages, HostRuntime runtime,
                                   const std::filesystem::path& build) {
    std::string cmake = "cmake_minimum_required(VERSION 3.20)\nproject(host LANGUAGES C)\n";
    // A Headers runtime gives include paths but nothing to link, which is why no host executable
    // is added for it below.
    if (runtime == HostRuntime::Headers) {
        cmake +=
            "add_library(vorpa::runtime INTERFACE IMPORTED)\n"
            "target_include_directories(vorpa::runtime INTERFACE \"" VORPA_SOURCE_DIR
            "/include\")\n";
    }
#ifdef VORPA_RUNTIME_LIBRARY
    // Without VORPA_RUNTIME_LIBRARY this block is compiled out, and an Imported host then declares
    // no runtime target, just as Found does.
    if (runtime == HostRuntime::Imported) {
        cmake +=
            "add_library(vorpa::runtime SHARED IMPORTED)\n"
            "set_target_properties(vorpa::runtime PROPERTIES IMPORTED_LOCATION "
            "\"" VORPA_RUNTIME_LIBRARY "\" INTERFACE_INCLUDE_DIRECTORIES \"" VORPA_SOURCE_DIR
            "/include\")\n";
    }
#endif
    // Each package is a directory relative to `dir`, added in the given order.
    for (const std::string& package : packages)
        cmake += "add_subdirectory(" + package + ")\n";
    // The mwe_host executable is added only when the runtime can be linked (Imported or Found) and
    // the my_app package is present. It links my_app and Threads::Threads.
    if (runtime != HostRuntime::Headers &&
        std::find(packages.begin(), packages.end(), "my_app") != packages.end()) {
        cmake +=
            "find_package(Threads REQUIRED)\n"
            "add_executable(mwe_host \"" VORPA_SOURCE_DIR
            "/tests/codegen/c/hosts/mwe_api_host.c\")\n"
            "target_link_libraries(mwe_host PRIVATE my_app Threads::Threads)\n";
    }
    // Binary mode writes the '\n' line ends unchanged on every platform.
    std::ofstream(dir / "CMakeLists.txt", std::ios::binary) << cmake;
    // Configuring with Ninja and -Wall -Wextra -Werror turns any C warning in the generated
    // sources into a build failure.
    const auto configure =
        vorpa::test::run_program("cmake", {"-S", dir.string(), "-B", build.string(), "-G", "Ninja",
                                           "-DCMAKE_C_FLAGS=-Wall -Wextra -Werror"});
    // A configure failure is returned as it is, so status, out and err describe whichever step
    // failed first.
    if (configure.status != 0) return configure;
    return vorpa::test::run_program("cmake", {"--build", build.string()});
}

// What the C host prints: 2^63 + 5, the refusals of a text argument and of a NULL one, each
// naming the function and the argument, and the calls of four threads on one shared argument.
constexpr std::string_view kMweHostOutput =
    "9223372036854775813\n"
    "rejected: status 1, kind 2, my_app_mwe: argument `x`: a value String(\"5\") is not of type "
    "UInt64, result unset\n"
    "refused: status 1, my_app_mwe: argument `x` is NULL: no value was made for it (a parse of "
    "text that is not a number, or a constructor given NULL, returns NULL), result unset\n"
    "threads: 4000 calls, 0 wrong\n";

// Checks the normal run's exit status and its exact stdout against kMweHostOutput, then runs each
// misuse mode.
void expect_mwe_host_runs(const std::filesystem::path& build) {
    const std::string host_path = (build / "mwe_host").string();
    const auto host = vorpa::test::run_program(host_path, {});
    EXPECT_EQ(host.status, 0) << host.err;
    EXPECT_EQ(host.out, kMweHostOutput) << host.err;
    // NULL where the function stores its answer is a programming error: the runtime's panic.
    for (const std::string_view name : {"result", "error"}) {
        // The host argument "null-result" or "null-error" selects a run that passes NULL for that
        // out-pointer. Each run must exit with status 1 and print exactly the panic text.
        const auto misuse = vorpa::test::run_program(host_path, {"null-" + std::string(name)});
        EXPECT_EQ(misuse.status, 1);
        // For "result" the message reads "the result is stored through it"; for "error" it reads
        // "an error is stored through it".
        EXPECT_EQ(misuse.err, "INTERNAL PANIC: vorpa_invoke: `" + std::string(name) +
                                  "` is NULL, but " +
                                  (name == "result" ? "the result" : "an error") +
                                  " is stored through it; pass the address of a variable\n");
    }
}

// Looks the generator up by the name "c" in the registry. The default demo request must then yield
// a header, a source file and a CMakeLists.txt named after the program "demo".
TEST(CGenerator, RegisteredAsC) {
    const Generator* generator = find_generator("c");
    ASSERT_NE(generator, nullptr);
    const DemoRequest demo;
    auto files = generator->generate(demo.request());
    ASSERT_TRUE(files);
    for (const char* path : {"include/demo.h", "src/demo.c", "CMakeLists.txt"})
        EXPECT_TRUE(files->contains(path)) << path;
}

// Program files must come back byte for byte. CMake must list only the .c sources, in alphabetical
// order and followed by the generated src/demo.c, and must leave out the header.
TEST(CGenerator, ProgramFilesAreCopiedAndItsSourcesListed) {
    DemoRequest demo;
    demo.program_files = {{"program/z.c", "z"}, {"program/a.c", "a"}, {"program/vorpa.h", "h"}};
    auto files = generate_c(demo.request());
    ASSERT_TRUE(files);
    for (const auto& [path, text] : demo.program_files)
        EXPECT_EQ(files->at(path), text) << path;
    EXPECT_TRUE(
        contains(files->at("CMakeLists.txt"),
                 "add_library(demo\n    program/a.c\n    program/z.c\n    src/demo.c\n)\n"));
    EXPECT_FALSE(contains(files->at("CMakeLists.txt"), "vorpa.h"));
}

// With embed=true the CMake text is a fragment meant for add_subdirectory. It must fail
// configuration unless vorpa::runtime already exists, and it has no project header of its own.
TEST(CGenerator, EmbeddedFormOnlyRequiresTheRuntimeTarget) {
    const DemoRequest demo;
    const std::string cmake = generated_cmake(demo, {{"embed", "true"}});
    EXPECT_TRUE(contains(cmake,
                         "if(NOT TARGET vorpa::runtime)\n    message(FATAL_ERROR \"demo needs the "
                         "vorpa runtime 0.3.0: find it (find_package(vorpa 0.3.0 EXACT CONFIG)) "
                         "before adding this directory\")\nendif()\n"));
    // The trailing `$` keeps this check from matching the error message, which itself mentions
    // find_package(vorpa 0.3.0 ...).
    for (const char* absent : {"cmake_minimum_required", "project(", "find_package(vorpa $"})
        EXPECT_FALSE(contains(cmake, absent)) << absent;
}

// For a Local distribution, trailing slashes of the directory are dropped before "/runtime" is
// appended. Inside the quoted PATHS, `$`, `"` and `\` are escaped.
TEST(CGenerator, LocalPathsQuoted) {
    const struct {
        std::string dir;
        std::string_view paths;
    } cases[] = {
        {"/opt/vorpa", R"(PATHS "/opt/vorpa/runtime" NO_DEFAULT_PATH)"},
        {"/opt/vorpa//", R"(PATHS "/opt/vorpa/runtime" NO_DEFAULT_PATH)"},
        // ";" stays unescaped: CMake keeps "\;" as two characters inside quotes.
        {"/a;b/$x\"y\\z", R"(PATHS "/a;b/\$x\"y\\z/runtime" NO_DEFAULT_PATH)"},
    };
    for (const auto& c : cases) {
        DemoRequest demo;
        demo.runtime.distribution.source = distribution::Distribution::Local{c.dir};
        const std::string cmake = generated_cmake(demo);
        // Whatever the directory, the standalone header and the DEMO_VORPA_VERSION variable must
        // come first.
        EXPECT_TRUE(contains(cmake,
                             "cmake_minimum_required(VERSION 3.20)\nproject(demo LANGUAGES "
                             "C)\n\nset(DEMO_VORPA_VERSION \"0.3.0\")\n"));
        EXPECT_TRUE(contains(cmake, c.paths)) << c.dir << "\n" << cmake;
    }
    // cmake_quote, called directly, escapes `;` as well as `$`, `"` and `\`, and leaves the
    // non-ASCII é as it is.
    EXPECT_EQ(cmake_quote("a;b$c\"d\\é"), R"("a\;b\$c\"d\\é")");
}

// Release artifacts become an if/elseif chain on DEMO_VORPA_TARGET in key order, so
// aarch64-apple-darwin comes first. The xcframework entry gets no branch and is left out of the
// "available" list.
TEST(CGenerator, ReleaseTargetsInKeyOrder) {
    DemoRequest demo;
    distribution::ArtifactMap artifacts = {
        {"x86_64-unknown-linux-gnu", {"https://e.org/linux.tar.gz", std::string(64, 'a')}},
        {"xcframework", {"https://e.org/x.zip", std::string(64, 'b')}},
        {"aarch64-apple-darwin", {"https://e.org/mac.tar.gz", std::string(64, 'c')}},
    };
    demo.runtime.distribution.source = distribution::Distribution::Release{artifacts};
    const std::string cmake = generated_cmake(demo);
    EXPECT_TRUE(contains(cmake,
                         "        if(DEMO_VORPA_TARGET STREQUAL \"aarch64-apple-darwin\")\n"
                         "          set(_vorpa_url \"https://e.org/mac.tar.gz\")\n"));
    EXPECT_TRUE(contains(cmake,
                         "        elseif(DEMO_VORPA_TARGET STREQUAL "
                         "\"x86_64-unknown-linux-gnu\")\n"));
    EXPECT_TRUE(contains(cmake, "(available: aarch64-apple-darwin, x86_64-unknown-linux-gnu)"));
    EXPECT_FALSE(contains(cmake, "x.zip"));

    // A release whose only artifact is the xcframework has no target archive, and generation
    // refuses it.
    demo.runtime.distribution.source =
        distribution::Distribution::Release{{{"xcframework", artifacts.at("xcframework")}}};
    EXPECT_EQ(first_error(demo.request()),
              "the vorpa release lists no runtime archive for any target");
}

TEST(CGenerator, RefusesExternTypeTextsUnsafeInC) {
    const struct {
        ExternType type;
        std::string_view part;
    } cases[] = {
        {{"../x.h", "x_point"}, "package \"../x.h\""},
        {{"a/../x.h", "x_point"}, "package \"a/../x.h\""},
        {{"/usr/include/x.h", "x_point"}, "package \"/usr/include/x.h\""},
        {{"x\".h", "x_point"}, "package"},
        {{"x\\y.h", "x_point"}, "package"},
        {{"x?\?=.h", "x_point"}, "package"},
        {{"x\n.h", "x_point"}, "package"},
        {{"geo/x.h", "a-b"}, "name \"a-b\""},
        {{"geo/x.h", "1a"}, "name \"1a\""},
    };
    for (const auto& c : cases) {
        const DemoRequest demo;
        GenerateRequest request = demo.request();
        // Each case maps the demo's Point type to one unsafe extern type and expects the error to
        // name the offending text.
        request.extern_types = {{"Demo.Point", c.type}};
        const std::string error = first_error(request);
        EXPECT_TRUE(contains(error, "the extern type for Demo.Point has ")) << error;
        EXPECT_TRUE(contains(error, c.part)) << error;
    }
    const DemoRequest demo;
    GenerateRequest request = demo.request();
    // ".." counts only as a whole path component, so "geo/..x/point.h" is accepted.
    request.extern_types = {{"Demo.Point", {"geo/..x/point.h", "geo_point"}}};
    EXPECT_EQ(first_error(request), "no error");
}

// A newline and a carriage return in the program name become spaces in the banner, so
// "demo\nproject(evil)\r" reads "demo project(evil) " and the banner stays one line.
TEST(CGenerator, ControlCharactersOfTheProgramNameStayInTheBanner) {
    DemoRequest demo;
    demo.program.name = "demo\nproject(evil)\r";
    const std::string cmake = generated_cmake(demo, {{"embed", "true"}});
    // Everything up to and including the first '\n' is the banner line.
    EXPECT_EQ(cmake.substr(0, cmake.find('\n') + 1),
              "# Generated by vorpa 0.3.0 from Lean 4.34.1 for program demo project(evil) . Do "
              "not edit.\n");
}

// The target detection as a script, with the platform variables of a foreign machine.
TEST(CGenerator, TargetDetectionScript) {
    // A Release distribution is required for the target detection block to be generated at all.
    DemoRequest demo;
    demo.runtime.distribution.source = distribution::Distribution::Release{
        {{"x86_64-unknown-linux-gnu", {"https://e.org/l.tar.gz", std::string(64, 'a')}}}};
    const std::string cmake = generated_cmake(demo);
    const std::string begin = "            string(TOLOWER";
    const std::string end = "CACHE STRING \"Target triple of the vorpa runtime\")\n";
    const std::size_t from = cmake.find(begin);
    const std::size_t to = cmake.find(end);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    // The block runs from the first "string(TOLOWER" through the end of the CACHE STRING line, so
    // the substring includes the end marker.
    const std::string detection = cmake.substr(from, to + end.size() - from);
    // The line count is fixed here, so any change to the length of the detection block must also
    // update this test.
    EXPECT_EQ(std::count(detection.begin(), detection.end(), '\n'), 35);

    const vorpa::test::TempDirectory dir;
    // The appended message() prints the detected `_vorpa_target` so each run can be compared.
    const auto script = dir.write("detect.cmake", detection + "message(\"${_vorpa_target}\")\n");
    const struct {
        std::vector<std::string> defines;
        std::string target;
    } cases[] = {
        {{"-DCMAKE_SYSTEM_PROCESSOR=arm64", "-DAPPLE=1", "-DCMAKE_OSX_ARCHITECTURES=arm64"},
         "aarch64-apple-darwin"},
        {{"-DCMAKE_SYSTEM_PROCESSOR=AMD64", "-DWIN32=1", "-DMSVC=1"}, "x86_64-pc-windows-msvc"},
        {{"-DCMAKE_SYSTEM_PROCESSOR=AMD64", "-DWIN32=1"}, "x86_64-pc-windows-gnu"},
        {{"-DCMAKE_SYSTEM_PROCESSOR=arm64", "-DCMAKE_SYSTEM_NAME=iOS",
          "-DCMAKE_OSX_SYSROOT=iPhoneSimulator"},
         "aarch64-apple-ios-sim"},
        {{"-DCMAKE_SYSTEM_PROCESSOR=x86_64", "-DCMAKE_SYSTEM_NAME=Linux"},
         "x86_64-unknown-linux-gnu"},
    };
    // Each case runs the block in CMake script mode with the -D defines of another platform, e.g.
    // AMD64 with WIN32 and MSVC gives x86_64-pc-windows-msvc.
    for (const auto& c : cases) {
        std::vector<std::string> args = c.defines;
        args.push_back("-P");
        args.push_back(script.string());
        const auto run = vorpa::test::run_program("cmake", args);
        EXPECT_EQ(run.status, 0) << run.err;
        // A message() without a mode keyword writes to stderr, so the detected target is read from
        // run.err.
        EXPECT_EQ(run.err, c.target + "\n");
    }
    // Two macOS architectures at once are refused, since one runtime archive holds one
    // architecture.
    const auto refused = vorpa::test::run_program(
        "cmake", {"-DCMAKE_SYSTEM_PROCESSOR=x86_64", "-DAPPLE=1",
                  "-DCMAKE_OSX_ARCHITECTURES=arm64;x86_64", "-P", script.string()});
    EXPECT_NE(refused.status, 0);
    EXPECT_TRUE(contains(refused.err, "The vorpa runtime archive holds one architecture"));
}

// The embedded packages in a host project that provides vorpa::runtime as an imported target:
// real CMake configures it and compiles the libraries, and the C host calls the mwe package
// through this build's runtime library (where a plain host can link it).
TEST(CGenerator, EmbeddedPackageBuildsWithRealCMake) {
    const vorpa::test::TempDirectory dir;
    DemoRequest demo;
    // The line break in the program name checks that the embedded form still configures and
    // compiles with such a name.
    demo.program.name = "demo\nwith a line break";
    ASSERT_NO_FATAL_FAILURE(write_package(dir.path() / "package", demo, {{"embed", "true"}}));
#ifdef VORPA_RUNTIME_LIBRARY
    const HostRuntime runtime = HostRuntime::Imported;
#else
    const HostRuntime runtime = HostRuntime::Headers;
#endif
    ASSERT_NO_FATAL_FAILURE(
        write_mwe_package(dir.path() / "my_app", demo.runtime, {{"embed", "true"}}));
    // With Headers the build only compiles, because no mwe_host is added; with Imported, the host
    // is linked too.
    const auto build = build_host(dir.path(), {"package", "my_app"}, runtime, dir.path() / "build");
    ASSERT_EQ(build.status, 0) << build.out << build.err;
    if (runtime == HostRuntime::Imported) expect_mwe_host_runs(dir.path() / "build");

    // Without the runtime target the directory refuses to configure, naming what it needs.
    const auto missing =
        build_host(dir.path(), {"package"}, HostRuntime::Found, dir.path() / "build2");
    EXPECT_NE(missing.status, 0);
    EXPECT_TRUE(contains(missing.err, "demo needs the vorpa runtime 0.3.0")) << missing.err;
}

// Names holding what C and CMake text must escape, in the program's every place: the
// package still builds warning-free.
TEST(CGenerator, HostileNamesGiveAPackageThatBuilds) {
    // A Python script rewrites the boundary fixture's JSON response with hostile names, and
    // cbor-fixture converts the result to the CBOR that vorpa-c-fixture reads.
    const vorpa::test::TempDirectory dir;
    const auto json = dir.path() / "hostile.json";
    const auto cbor = dir.path() / "hostile.cbor";
    ASSERT_EQ(
        vorpa::test::run_program(
            "python3", {VORPA_SOURCE_DIR "/tests/codegen/c/hostile_names.py",
                        VORPA_SOURCE_DIR "/tests/fixtures/boundary/response.json", json.string()})
            .status,
        0);
    ASSERT_EQ(vorpa::test::run_program(VORPA_SOURCE_DIR "/scripts/cbor-fixture",
                                       {json.string(), cbor.string()})
                  .status,
              0);
    DemoRequest demo;
    // The program name holds `*`, `/`, a quote, a backslash, `?`, a newline and a non-ASCII
    // letter. The Headers host then compiles the package with warnings as errors.
    ASSERT_NO_FATAL_FAILURE(write_package(dir.path() / "package", demo, {{"embed", "true"}},
                                          cbor.string(), "my*/app/*\"\\?\n\u00e9"));
    const auto build =
        build_host(dir.path(), {"package"}, HostRuntime::Headers, dir.path() / "build");
    EXPECT_EQ(build.status, 0) << build.out << build.err;
}

// vorpa-c-fixture request prints a request it cannot read, and the generator's refusal, as
// the tool prints errors; it writes nothing then.
TEST(CGenerator, FixtureRequestErrors) {
    // Each case edits the golden request JSON by replacing the first match of `from` with `to`.
    // The fixture must exit with status 1, its stderr must start with the expected text, and it
    // must not create the output directory.
    const DemoRequest demo;
    std::string golden;
    ASSERT_TRUE(demo.request().write_json(golden));
    const vorpa::test::TempDirectory dir;
    const struct {
        std::string_view from;
        std::string_view to;
        std::string_view error;  // the start of the error output
    } cases[] = {
        {R"("lean_version":"4.34.1",)", "", ": program: missing field `lean_version` at line 1"},
        {R"("extern_types":{})", R"("extern_types":{"Demo.Point":{"package":"../x.h","name":"p"}})",
         "error[VRP0107]: the extern type for Demo.Point has package \"../x.h\""},
        {R"("options":{})", R"("options":{"embed":"yes"})", "error[VRP0107]: "},
    };
    for (const auto& c : cases) {
        std::string text = golden;
        // The ASSERT stops the test if a case's `from` text no longer appears in the golden JSON.
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, c.from.size(), c.to);
        const auto request = dir.write("request.json", text);
        const auto run = vorpa::test::run_program(
            VORPA_C_FIXTURE, {"request", request.string(), (dir.path() / "out").string()});
        EXPECT_EQ(run.status, 1) << c.to;
        const std::string expected = c.error.starts_with(":")
                                         ? request.string() + std::string(c.error)
                                         : std::string(c.error);
        EXPECT_TRUE(run.err.starts_with(expected)) << run.err;
        // The same "out" path serves every case, so this check also shows that no earlier case
        // left the directory behind.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out")) << c.to;
    }
    // A request file that does not exist gives "cannot read <path>" and status 1.
    const auto missing = vorpa::test::run_program(
        VORPA_C_FIXTURE,
        {"request", (dir.path() / "none.json").string(), (dir.path() / "out").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.starts_with("cannot read " + (dir.path() / "none.json").string()))
        << missing.err;
}

#ifdef VORPA_BUILD_DIR
// The standalone mwe package finds this checkout's runtime package, from the local
// distribution that vorpa-dist makes and from the same tree packed as a release
// archive, in a host project that adds it; the C host calls it.
class StandalonePackage : public ::testing::Test {
  protected:
    // Runs vorpa-dist to build a local distribution under the scratch directory, then reads its
    // VERSION file without trailing newlines so the version can go into a RuntimeInfo.
    void SetUp() override {
        const auto made =
            vorpa::test::run_program(VORPA_BUILD_DIR "/bin/vorpa-dist", {"local", dist().string()});
        ASSERT_EQ(made.status, 0) << made.err;
        version_ = read_file(dist() / "VERSION");
        while (!version_.empty() && version_.back() == '\n')
            version_.pop_back();
    }

    std::filesystem::path dist() const { return scratch_.path() / "dist"; }

    // Builds the host project over the package written with the runtime description into
    // build directory `name`; the build's output on failure.
    vorpa::test::ProgramRun configure_and_build(const distribution::RuntimeInfo& runtime,
                                                const std::string& name) {
        // The package directory is temporary, but the build directory lives under scratch_, so the
        // built mwe_host can still be run after this returns.
        const vorpa::test::TempDirectory dir;
        write_mwe_package(dir.path() / "my_app", runtime, {});
        const std::filesystem::path build = scratch_.path() / name;
        auto built = build_host(dir.path(), {"my_app"}, HostRuntime::Found, build);
        // cache_ is updated only when the configure step wrote a CMakeCache.txt, so it holds the
        // cache of the last run that got that far.
        if (std::filesystem::exists(build / "CMakeCache.txt"))
            cache_ = read_file(build / "CMakeCache.txt");
        return built;
    }

    // Lives for the whole test, keeping the distribution and every build directory it holds.
    vorpa::test::TempDirectory scratch_;
    std::string version_;
    std::string cache_;
};

TEST_F(StandalonePackage, LocalDistribution) {
    // The trailing "/" on the local directory also exercises the path joining of the generated
    // CMake.
    distribution::RuntimeInfo runtime{
        version_, 2, {distribution::Distribution::Local{dist().string() + "/"}}};
    const auto built = configure_and_build(runtime, "local");
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    expect_mwe_host_runs(scratch_.path() / "local");

    // A version the distribution does not hold must fail configuration, with an error that names
    // the requested version.
    runtime.version = "0.0.1";
    const auto other = configure_and_build(runtime, "other");
    EXPECT_NE(other.status, 0);
    EXPECT_TRUE(contains(other.err, "0.0.1")) << other.err;
}

TEST_F(StandalonePackage, ReleaseArchiveOverFileUrl) {
    const std::filesystem::path archive = scratch_.path() / "runtime.tar.gz";
    const auto packed = vorpa::test::run_program(
        "tar", {"-czf", archive.string(), "-C", dist().string(), "runtime"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    const auto digest = vorpa::test::run_program("sha256sum", {archive.string()});
    ASSERT_EQ(digest.status, 0) << digest.err;
    // sha256sum prints the hex digest followed by the path, so the first 64 characters are the
    // digest.
    const std::string sha256 = digest.out.substr(0, 64);

    distribution::RuntimeInfo runtime{
        version_,
        2,
        {distribution::Distribution::Release{
            {{"x86_64-unknown-linux-gnu", {"file://" + archive.string(), sha256}},
             {"aarch64-unknown-linux-gnu", {"file://" + archive.string(), sha256}}}}}};
    const auto built = configure_and_build(runtime, "release");
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    EXPECT_TRUE(contains(cache_, "MY_APP_VORPA_TARGET:STRING=x86_64-unknown-linux-gnu\n"));
    expect_mwe_host_runs(scratch_.path() / "release");

    std::string changed = sha256;
    // Replacing the first hex digit with a different digit ('0' with '1', anything else with '0')
    // guarantees the digest no longer matches.
    changed[0] = changed[0] == '0' ? '1' : '0';
    std::get<distribution::Distribution::Release>(runtime.distribution.source)
        .artifacts["x86_64-unknown-linux-gnu"]
        .sha256 = changed;
    const auto refused = configure_and_build(runtime, "changed");
    EXPECT_NE(refused.status, 0);
    // CMake's hash mismatch text is searched in both streams, since it may appear in either one.
    EXPECT_TRUE(contains(refused.out + refused.err, "does not match expected value"))
        << refused.out << refused.err;
}
#endif

}  // namespace
}  // namespace vorpa::codegen::c
