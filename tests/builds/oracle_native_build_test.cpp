// The LeanOracle native build with the stand-in toolchain, whose Lake writes a small C file per
// module, whose leanc compiles with the system's cc and whose llvm-ar is the system's ar: the
// commands, the archive, the link directives and each failure.
#include "builds/oracle_native_build.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/standin/lake_project_fixture.h"
#include "tests/standin/standin_toolchain.h"

namespace vorpa::builds {
namespace {

namespace fs = std::filesystem;
using bir::IrType;

// Builds a declaration with one object parameter, numbered 1, and an object result, passing
// `borrow` as the parameter's third field; its body is a single block with no instructions and an
// unreachable terminator.
bir::Declaration object_function(std::string name, std::string module, bool borrow) {
    bir::Declaration d;
    d.name = std::move(name);
    d.module = std::move(module);
    d.params = {bir::Param{1, IrType::Object, borrow}};
    d.result = IrType::Object;
    d.body.kind = bir::Body::Function{bir::Block{{}, {bir::Terminator::Unreachable{}}}};
    return d;
}

// The source is set only when an origin is given, with package "pkg" and a file named after the
// module, so "B.C" gets "B.C.lean"; Gen, given nullopt, keeps no source.
driver::ModuleNode node(std::string name, std::optional<driver::PackageOrigin> origin) {
    driver::ModuleNode n{std::move(name), {}, std::nullopt};
    if (origin) n.source = driver::SourceLocation{"pkg", *origin, n.name + ".lean"};
    return n;
}

// A program of the modules A, B.C (the project's own), Init (Lean's) and Gen (no source),
// with the four definitions that the generated crate binds natively.
driver::Analysis analysis() {
    driver::Analysis a;
    a.toolchain = driver::WorkerToolchain{"4.34.1", "", 2, 3};
    driver::Success& s = a.success;
    s.root_modules = {"A"};
    // The graph holds five modules, but only A and B.C are compiled in the first test: Init comes
    // from the toolchain, Gen has no source, and Other has no module in the program built below.
    s.module_graph = {node("A", driver::PackageOrigin{driver::PackageOrigin::Root{}}),
                      node("Init", driver::PackageOrigin{driver::PackageOrigin::Toolchain{}}),
                      node("Gen", std::nullopt),
                      node("Other", driver::PackageOrigin{driver::PackageOrigin::Root{}}),
                      node("B.C", driver::PackageOrigin{driver::PackageOrigin::Path{"dep"}})};
    bir::List<bir::Declaration> declarations{
        object_function("IO.Error.toString", "Init", false),
        object_function("IO.userError", "Init", false),
        object_function("Int.repr", "Init", true),
        object_function("Nat.reprFast", "Init", true),
    };
    // Each declaration gets an oracle symbol of its own name prefixed by "l_", so "Int.repr" maps
    // to "l_Int.repr".
    for (const bir::Declaration& d : declarations)
        s.oracle.symbols.push_back({d.name, "l_" + d.name});
    bir::List<bir::Module> modules;
    for (const char* name : {"A", "B.C", "Init", "Gen"})
        modules.push_back(bir::Module{name, {}, {}});
    s.bir = bir::Program(3, std::move(modules), std::move(declarations));
    return a;
}

struct OracleBuild : ::testing::Test {
    OracleBuild() {
        standin.install_toolchain();
        project.root = driver::test::write_lake_project(standin.root() / "proj",
                                                        driver::test::lake_manifest("p"));
        // The hyphen in "my-app" becomes an underscore in the archive name
        // libvorpa_oracle_my_app.a, while the generated file keeps "my-app.rs".
        project.name = "my-app";
        project.output_dir = standin.root() / "out" / "my-app";
        project.work_dir = standin.root() / "work" / "my-app";
        project.toolchain = driver::test::standin_toolchain();
        context = driver::BuildContext::for_host(standin.root(), standin.root() / "out",
                                                 standin.root() / "work");
    }

    error::Result<RustOutputs> build() {
        fs::remove(standin.log_path());
        const ShapingOptions shaping;
        const std::optional<ModuleSources> sources;
        // Each call builds a fresh analysis, so no build sees what an earlier one produced.
        return oracle_native_build({}, project, context, analysis(), {"A", shaping, sources});
    }

    // Each recorded run becomes its program followed by its arguments, each after one space, as in
    // "lake build +A:c +B.C:c".
    std::vector<std::string> command_lines() const {
        std::vector<std::string> lines;
        for (const vorpa::test::StandinRun& run : standin.runs()) {
            std::string line = run.program;
            for (const std::string& arg : run.args)
                line += " " + arg;
            lines.push_back(std::move(line));
        }
        return lines;
    }

    fs::path objects() const { return project.work_dir / "oracle-objects"; }

    vorpa::test::StandinEnvironment standin;
    driver::LeanProject project;
    driver::BuildContext context;
};

TEST_F(OracleBuild, CompilesTheProjectsModulesAndTheShimIntoOneArchive) {
    fs::create_directories(objects());
    std::ofstream(objects() / "stale.o") << "left by an earlier build";
    const auto built = build();
    ASSERT_TRUE(built) << built.error().text();

    const std::string toolchain = project.toolchain.directory.string();
    const std::string ir = project.root.string() + "/.lake/build/ir/";
    const std::string o = objects().string() + "/";
    // Lake builds the C targets and is then queried for their paths. Each C file compiles to
    // m<index>.o in order, with B.C's file at B/C.c and the shim last as m2.o. The three objects
    // go into one archive, and the linker flags are asked for at the end.
    EXPECT_EQ(command_lines(),
              (std::vector<std::string>{
                  "lake build +A:c +B.C:c",
                  "lake query --text +A:c +B.C:c",
                  "leanc -c -O3 -DNDEBUG " + ir + "A.c -o " + o + "m0.o",
                  "leanc -c -O3 -DNDEBUG " + ir + "B/C.c -o " + o + "m1.o",
                  "leanc -c -O3 -DNDEBUG " + o + "vorpa_oracle_shim.c -o " + o + "m2.o",
                  "llvm-ar rcs " + o + "libvorpa_oracle_my_app.a " + o + "m0.o " + o + "m1.o " + o +
                      "m2.o",
                  "leanc --print-ldflags",
              }));
    EXPECT_FALSE(fs::exists(objects() / "stale.o"));
    // The archive is found under the output's native directory and linked statically without
    // bundling; the toolchain's lib directories, leanshared and an rpath follow.
    EXPECT_EQ(built->link_directives,
              (std::vector<std::string>{
                  "cargo::rustc-link-search=native=" + project.output_dir.string() + "/native",
                  "cargo::rustc-link-lib=static:-bundle=vorpa_oracle_my_app",
                  "cargo::rustc-link-arg=-L" + toolchain + "/lib",
                  "cargo::rustc-link-arg=-L" + toolchain + "/lib/lean",
                  "cargo::rustc-link-arg=-lleanshared",
                  "cargo::rustc-link-arg=-Wl,-rpath," + toolchain + "/lib/lean",
              }));
    ASSERT_EQ(built->platform_products.size(), 1u);
    const auto& [key, archive] = *built->platform_products.begin();
    EXPECT_EQ(key, "native/libvorpa_oracle_my_app.a");
    // The one product must begin with the ar magic "!<arch>\n", showing the archive's bytes were
    // read back.
    EXPECT_TRUE(archive.starts_with("!<arch>\n"));
    EXPECT_TRUE(built->files.contains("my-app.rs"));
    for (const auto& [path, text] : built->files)
        EXPECT_FALSE(path.starts_with("modules/")) << path;
    EXPECT_NE(built->files.at("my-app.rs").find("pub mod __oracle {"), std::string::npos);
}

TEST_F(OracleBuild, RefusesOtherTargetsThanTheHost) {
    context.target = "aarch64-pc-windows-msvc";
    auto built = build();
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().code(), error::DiagnosticCode::Environment);
    EXPECT_EQ(
        built.error().text(),
        "error[VRP0104]: LeanOracle mode runs Lean's native code and cannot cross-compile (host " +
            context.host + ", target aarch64-pc-windows-msvc)");

    // Even with host and target equal, an MSVC target is refused.
    context.host = context.target = "x86_64-pc-windows-msvc";
    built = build();
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().text(),
              "error[VRP0104]: LeanOracle mode links Lean's native runtime, which is built for the "
              "GNU ABI on "
              "Windows; use a `*-windows-gnu` target");
    EXPECT_TRUE(standin.runs().empty());
}

TEST_F(OracleBuild, LakesListOfCFilesIsTrimmedAndCounted) {
    // After blank lines, spaces, the carriage return and the tab are dropped, two paths remain for
    // the two modules, so the build goes on to leanc, which fails on the missing file.
    standin.env().set("VORPA_STANDIN_LAKE_QUERY", "\n  /nowhere/a.c \r\n\n\t/nowhere/b.c\n");
    auto built = build();
    ASSERT_FALSE(built);
    // Both lines counted, white space gone: the first is what leanc was asked to compile.
    EXPECT_EQ(built.error().code(), error::DiagnosticCode::CommandFailed);
    // The failure names only "leanc -c" and the source path, without the optimisation flags.
    EXPECT_TRUE(built.error().text().starts_with(
        "error[VRP0106]: `leanc -c /nowhere/a.c` failed (exit code: 1)\n"))
        << built.error().text();

    // One path for the two compiled modules, A and B.C, is refused with both counts.
    standin.env().set("VORPA_STANDIN_LAKE_QUERY", "/nowhere/a.c\n");
    built = build();
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().text(), "error[VRP0104]: lake reported 1 C files for 2 modules");
}

TEST_F(OracleBuild, AFailingToolIsNamedWithItsOutput) {
    for (const auto& [tool, label] : std::vector<std::pair<std::string, std::string>>{
             {"lake", "lake build (C code)"}, {"llvm-ar", "llvm-ar"}}) {
        standin.env().set("VORPA_STANDIN_FAIL", tool);
        const auto built = build();
        ASSERT_FALSE(built) << tool;
        EXPECT_EQ(built.error().code(), error::DiagnosticCode::CommandFailed);
        EXPECT_EQ(built.error().text(), "error[VRP0106]: `" + label +
                                            "` failed (exit code: 1)\nstand-in " + tool +
                                            ": failing on request\n");
    }
}

TEST_F(OracleBuild, LinkerFlagsBecomeCargoLines) {
    // Flags are split on spaces and newlines. "-L /x" joins into "-L/x", "-O2" and the bare "x"
    // produce no line, and "-Wl," passes through unchanged.
    standin.env().set("VORPA_STANDIN_LEANC_LDFLAGS", "-L /x\n-lfoo  -Wl,--gc-sections -O2 x -Wl,");
    const auto built = build();
    ASSERT_TRUE(built) << built.error().text();
    // Only the directives from index 3 on are compared; all four lines expected from these flags
    // fall within that range.
    const std::vector<std::string> from_flags(built->link_directives.begin() + 3,
                                              built->link_directives.end());
    EXPECT_EQ(from_flags,
              (std::vector<std::string>{"cargo::rustc-link-arg=-L/x", "cargo::rustc-link-arg=-lfoo",
                                        "cargo::rustc-link-arg=-Wl,--gc-sections",
                                        "cargo::rustc-link-arg=-Wl,"}));

    // A trailing "-L" with no directory after it is an error rather than being dropped.
    standin.env().set("VORPA_STANDIN_LEANC_LDFLAGS", "-lfoo -L");
    const auto dangling = build();
    ASSERT_FALSE(dangling);
    EXPECT_EQ(dangling.error().text(), "error[VRP0104]: `leanc --print-ldflags` ends with -L");
}

}  // namespace
}  // namespace vorpa::builds
