// The built `vorpa` running `ir`, `prepare` and `setup` on a project in a scratch directory,
// with the stand-in toolchain and worker in place of Lean's.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "codegen/core/assurance/document_json.h"
#include "driver/worker_identity.h"
#include "tests/helpers/run_program.h"
#include "tests/standin/lake_project_fixture.h"
#include "tests/standin/standin_toolchain.h"

namespace vorpa::cli {
namespace {

namespace fs = std::filesystem;
using test::run_program;

// The toolchain pin of the standin environment. Setup's report, its `elan toolchain install` step
// and the example project's missing-toolchain error are all expected to name it.
constexpr std::string_view kPin = test::kStandinPin;

struct ProjectCommands : ::testing::Test {
    // Passing false leaves the toolchain uninstalled, which Setup uses so that `setup` itself has
    // to install it. The project and its configuration are written either way.
    explicit ProjectCommands(bool installed = true) {
        if (installed) standin.install_toolchain();
        root = driver::test::write_lake_project(standin.root() / "foo",
                                                driver::test::lake_manifest("foo"));
        // `project = "."` points the configuration at the directory that holds it. Tests that need
        // other settings overwrite the whole file through write_configuration.
        write_configuration("project = \".\"\n");
    }

    // Replaces vorpa.toml in the project root as a whole. Binary mode writes the text byte for
    // byte.
    void write_configuration(std::string_view text) const {
        std::ofstream(root / "vorpa.toml", std::ios::binary) << text;
    }

    // Runs the built binary with the project root as its working directory, beside the vorpa.toml
    // the fixture wrote.
    test::ProgramRun vorpa(const std::vector<std::string>& args) const {
        return run_program(VORPA_BINARY, args, root);
    }

    // The runs of a stand-in program, those whose first argument is `first` when it is given.
    std::vector<test::StandinRun> runs_of(std::string_view program,
                                          std::string_view first = {}) const {
        std::vector<test::StandinRun> found;
        for (test::StandinRun& run : standin.runs()) {
            // An empty `first` accepts every run of `program`. Otherwise a run with no arguments
            // is rejected before args[0] is read.
            if (run.program == program &&
                (first.empty() || (!run.args.empty() && run.args[0] == first))) {
                found.push_back(std::move(run));
            }
        }
        return found;
    }

    // Where prepare's workers are expected, one directory per 64-hex-digit identity. The prepare
    // tests look for the executable and the embedded sources there.
    fs::path workers() const { return standin.root() / "cache" / "workers"; }

    // Holds the environment given to the standin programs and the runs they record. runs() lists
    // every program started under it, which the count checks rely on.
    test::StandinEnvironment standin;
    // The foo project directory, set once in the constructor.
    fs::path root;
};

TEST_F(ProjectCommands, IrPrintsADeclarationAndItsAuxiliariesAsTheTextForm) {
    // Every analysis gets the worker answer stored in the ir-response fixture, so the IR printed
    // below is that fixture's content.
    standin.env().set("VORPA_STANDIN_WORKER_ACTIONS",
                      "respond:" + std::string(VORPA_CLI_FIXTURES) + "/ir-response.cbor");

    // The declaration comes first, then its compiler auxiliaries `_lambda_1` and `_redArg`, all in
    // one text.
    const auto f = vorpa({"ir", "Foo.f"});
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(f.out,
              "def Foo.f (x_1 : obj) (x_2 : @& u8) : tobj :=\n"
              "  block_3 (x_4 : obj) :=\n"
              "    inc x_4 2;\n"
              "    ret x_4\n"
              "  let x_5 : obj := Foo.f._lambda_1 x_1 ◾;\n"
              "  case[Bool] x_2 : u8 of\n"
              "  Bool.false →\n"
              "    jmp block_3 x_5\n"
              "  default →\n"
              "    ret x_1\n"
              "def Foo.f._lambda_1 (x_1 : obj) (x_2 : ◾) : obj :=\n"
              "  let x_3 : obj := ctor_0[Foo.P.mk] x_1 x_2;\n"
              "  ret x_3\n"
              "def Foo.f._redArg : obj :=\n"
              "  let x_1 : obj := \"a\\\"b\";\n"
              "  ret x_1\n");

    // An extern declaration prints as a single line that names its backend and symbol.
    const auto g = vorpa({"ir", "Foo.g"});
    EXPECT_EQ(g.status, 0) << g.err;
    EXPECT_EQ(g.out, "extern Foo.g (x_1 : @& tobj) : u64 := c \"foo_g\"\n");

    // This test makes four `ir` runs: Foo.f, Foo.g, Nope and g. The final count of five `lake
    // build` runs is those four project builds plus the worker's one.
    const auto nope = vorpa({"ir", "Nope"});
    EXPECT_EQ(nope.status, 1);
    EXPECT_TRUE(nope.out.empty());
    EXPECT_EQ(nope.err, "error[VRP0107]: Nope has no compiled code in the program\n");
    // A name without its namespaces is not found, but the full one is suggested.
    EXPECT_EQ(vorpa({"ir", "g"}).err,
              "error[VRP0107]: g has no compiled code in the program; did you mean `Foo.g`?\n");

    // The analysis built the project each time, and the worker once.
    EXPECT_EQ(runs_of("lake", "build").size(), 5u);
}

TEST_F(ProjectCommands, IrReportsWhatStopsTheAnalysis) {
    // `exit:0` makes the worker quit with status 0 and no answer. The error must still say the
    // process failed and quote that code.
    standin.env().set("VORPA_STANDIN_WORKER_ACTIONS", "exit:0");
    const auto run = vorpa({"ir", "Foo.f"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty());
    // Only the start is fixed, since more text may follow the first line.
    EXPECT_TRUE(
        run.err.starts_with("error[VRP0303]: the Lean worker process failed (exit code: "
                            "0) without producing a response\n"))
        << run.err;
}

// `inspect` on the worker's answer for the example project, with the configuration one
// directory above the project, so that sources show below the project's path.
TEST_F(ProjectCommands, InspectShowsAnExportItsCompiledFormAndLeansExtern) {
    standin.env().set("VORPA_STANDIN_WORKER_ACTIONS",
                      "respond:" + std::string(VORPA_HELLO_RESPONSE));
    // This configuration sits in the standin root and names `foo` as the project, so the source
    // path comes out as foo/Hello.lean.
    std::ofstream(standin.root() / "vorpa.toml", std::ios::binary) << "project = \"foo\"\n";
    // Runs from the standin root, not the project root, so the outer vorpa.toml is the one beside
    // the working directory.
    const auto inspect = [&](std::string name) {
        return run_program(VORPA_BINARY, {"inspect", std::move(name)}, standin.root());
    };

    // An export shows its assurance sections (all empty here), then its full trust with the extern
    // it reaches, then its compiled signature and its auxiliaries.
    const auto add = inspect("add");
    EXPECT_EQ(add.status, 0) << add.err;
    EXPECT_EQ(add.out,
              "add : Nat → Nat → Nat\n"
              "module: Hello\n"
              "source: foo/Hello.lean\n"
              "exported: yes\n"
              "  == Claims ==\n"
              "    (none)\n"
              "  == Trust ==\n"
              "    (none)\n"
              "  == Assumptions ==\n"
              "    (none)\n"
              "  == Facilities ==\n"
              "    (none)\n"
              "  == Trust, in full ==\n"
              "    axioms: (none)\n"
              "    depends on sorry: false\n"
              "    unsafe dependencies: (none)\n"
              "    partial dependencies: (none)\n"
              "    extern dependencies: lean_nat_add\n"
              "compiled: (@& tobj, @& tobj) -> tobj in module Hello\n"
              "compiler auxiliaries: add._boxed\n");

    // Nat.add is no export, so only its compiled form and Lean's extern for it are shown.
    const auto nat_add = inspect("Nat.add");
    EXPECT_EQ(nat_add.status, 0) << nat_add.err;
    EXPECT_EQ(nat_add.out,
              "compiled: (@& tobj, @& tobj) -> tobj in module Hello\n"
              "extern: Standard { backend: \"c\", symbol: \"lean_nat_add\" }\n");

    // An unknown name fails with status 1 and leaves stdout empty.
    const auto unknown = inspect("greet");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(unknown.out.empty());
    EXPECT_EQ(unknown.err,
              "error[VRP0107]: greet is neither exported, part of the compiled program, nor an "
              "assurance record\n");
    // `ad` is one insertion away from `add`, so the message suggests add.
    EXPECT_EQ(inspect("ad").err,
              "error[VRP0107]: ad is neither exported, part of the compiled program, nor an "
              "assurance record; did you mean `add`?\n");
}

TEST_F(ProjectCommands, PrepareBuildsTheWorkerOnceAndThenReusesIt) {
    const auto first = vorpa({"prepare"});
    EXPECT_EQ(first.status, 0) << first.err;
    // The report is the Lean version with the standin commit, then the worker's 64-hex-digit
    // identity and the executable's path. parts[1] and parts[2] capture those last two.
    const std::regex report("Lean 4\\.34\\.1 \\(" + std::string(test::kStandinLeanCommit) +
                            "\\)\nworker ([0-9a-f]{64}) at (.*)\n");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(first.out, parts, report)) << first.out;
    const fs::path executable = parts[2].str();
    // The executable lives under the identity's directory in the worker cache, inside Lake's build
    // output.
    EXPECT_EQ(executable, workers() / parts[1].str() / ".lake/build/bin/vorpa-worker");
    EXPECT_TRUE(fs::is_regular_file(executable));
    // Exactly one `lake build`, the worker's. The project itself is not built by prepare.
    EXPECT_EQ(runs_of("lake", "build").size(), 1u);

    // A second prepare finds the worker for the same identity and prints the same report without
    // building again.
    const auto second = vorpa({"prepare"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(runs_of("lake", "build").size(), 1u);
    // prepare analyses nothing: neither the project's build nor the worker ran.
    EXPECT_TRUE(runs_of("vorpa-worker").empty());
    // No .lake in the project shows that Lake never ran there.
    EXPECT_FALSE(fs::exists(root / ".lake"));
}

// Every file below `directory` with its bytes, by "/"-separated relative path, leaving out
// what Lake and vorpa add to a worker directory.
std::map<std::string, std::string> project_files(const fs::path& directory) {
    // Keyed by relative path, so two trees compare with a single map equality.
    std::map<std::string, std::string> files;
    for (auto entry = fs::recursive_directory_iterator(directory);
         entry != fs::recursive_directory_iterator(); ++entry) {
        const fs::path relative = entry->path().lexically_relative(directory);
        // Only the top-level .lake and metadata.json match, since deeper paths carry their parent
        // directories. Disabling the pending recursion keeps the walk out of .lake.
        if (relative == ".lake" || relative == "metadata.json") {
            entry.disable_recursion_pending();
            continue;
        }
        // Directories and other non-regular entries add no key. A directory's files still appear
        // under their own paths.
        if (!entry->is_regular_file()) continue;
        std::ifstream in(entry->path(), std::ios::binary);
        // generic_string gives `/` separators, the form of the embedded sources' paths. Binary
        // mode reads each file's bytes unchanged.
        files[relative.generic_string()] = {std::istreambuf_iterator<char>(in),
                                            std::istreambuf_iterator<char>()};
    }
    return files;
}

TEST_F(ProjectCommands, PrepareWritesExactlyTheEmbeddedWorkerSourcesForLakeToBuild) {
    // The standin lake is expected to copy the directory it is asked to build to this path, so the
    // test can see exactly what Lake got.
    const fs::path snapshot = standin.root() / "lake-build-project";
    standin.env().set("VORPA_STANDIN_LAKE_SNAPSHOT", snapshot.string());
    const auto run = vorpa({"prepare"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Looser than the previous test's pattern, since only the identity is needed here.
    const std::regex report("Lean [^\n]*\nworker ([0-9a-f]{64}) at (.*)\n");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(run.out, parts, report)) << run.out;
    const std::string identity = parts[1].str();

    std::map<std::string, std::string> embedded;
    // The expected tree: each embedded worker source under its path, with its text.
    for (const driver::WorkerSource& source : driver::worker_sources()) {
        embedded.emplace(source.path, source.text);
    }
    // The finished worker directory holds exactly the embedded sources, apart from what Lake and
    // vorpa add.
    EXPECT_EQ(project_files(workers() / identity), embedded);
    // Lake was asked to build these sources and nothing else, in the build directory.
    EXPECT_EQ(project_files(snapshot), embedded);
    const auto builds = runs_of("lake", "build");
    ASSERT_EQ(builds.size(), 1u);
    // A plain `lake build` with no target, run once.
    EXPECT_EQ(builds[0].args, std::vector<std::string>{"build"});
    // The build ran in a temporary directory whose name starts with the identity and `.tmp-`, not
    // in the final worker directory.
    EXPECT_TRUE(fs::path(builds[0].cwd).filename().string().starts_with(identity + ".tmp-"))
        << builds[0].cwd;
}

TEST_F(ProjectCommands, PrepareNeedsTheToolchainInstalled) {
    // With the installed toolchain removed, prepare fails with VRP0103 before any `lake build` is
    // attempted.
    fs::remove_all(standin.toolchain_dir());
    const auto run = vorpa({"prepare"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("error[VRP0103]: ")) << run.err;
    EXPECT_TRUE(runs_of("lake", "build").empty());
}

TEST_F(ProjectCommands, FilesWithoutEndAreRefusedUnread) {
    // A size past any real file, written sparse.
    const fs::path huge = standin.root() / "huge";
    // Creates the file empty, then extends it to (16 << 20) + 1 = 16,777,217 bytes, one byte over
    // 16 MiB, without writing any data.
    std::ofstream(huge, std::ios::binary).close();
    fs::resize_file(huge, (std::size_t{16} << 20) + 1);
    struct Case {
        const char* file;
        fs::path target;
    };
    // Each of the two project files is tried against an endless device and against the oversized
    // file.
    const Case cases[] = {
        {"lean-toolchain", "/dev/zero"},
        {"lake-manifest.json", "/dev/zero"},
        {"lean-toolchain", huge},
        {"lake-manifest.json", huge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " -> " + c.target.string());
        const fs::path file = root / c.file;
        const fs::path saved = root / "saved";
        // The real file is moved aside and a symlink is put in its place, so the binary reads the
        // target through the project's own file name.
        fs::rename(file, saved);
        fs::create_symlink(c.target, file);
        const auto run = vorpa({"prepare"});
        // The file is restored right after the run and before any check, so the next case starts
        // from the original project.
        fs::remove(file);
        fs::rename(saved, file);
        EXPECT_EQ(run.status, 1);
        // The error names the symlink's path in the project, not its target.
        EXPECT_EQ(run.err, "error[VRP0105]: cannot read " + file.string() +
                               ": File too large (os error 27)\n");
    }
    // The configuration file, named directly.
    for (const fs::path& config : {fs::path("/dev/zero"), huge}) {
        // Given through --config, the configuration is read straight from the device or the big
        // file, and the error names that path.
        const auto run = vorpa({"--config", config.string(), "check"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "error[VRP0105]: cannot read " + config.string() +
                               ": File too large (os error 27)\n");
    }
}

TEST_F(ProjectCommands, ARelativeCacheDirectoryServesRunsFromAnyDirectory) {
    // Same response as the IR test, so `ir Foo.g` prints the extern line.
    standin.env().set("VORPA_STANDIN_WORKER_ACTIONS",
                      "respond:" + std::string(VORPA_CLI_FIXTURES) + "/ir-response.cbor");
    // Run from beside the project, whose root is where the worker then runs.
    const fs::path outside = standin.root() / "elsewhere";
    fs::create_directories(outside);
    // Three relative cache values: a plain name, the empty string, and one that passes through
    // `..`. The checks after the loop expect outside/relative-cache/workers, outside/workers and
    // outside/cache/workers respectively.
    for (const char* cache : {"relative-cache", "", "./nested/../cache"}) {
        SCOPED_TRACE(std::string("VORPA_CACHE_DIR=") + cache);
        standin.env().set("VORPA_CACHE_DIR", cache);
        // --config is resolved from `outside` as well, so ../foo/vorpa.toml reaches the project's
        // configuration next to it.
        const auto run =
            run_program(VORPA_BINARY, {"--config", "../foo/vorpa.toml", "ir", "Foo.g"}, outside);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "extern Foo.g (x_1 : @& tobj) : u64 := c \"foo_g\"\n");
    }
    // Each worker went below the current directory, not below the project.
    EXPECT_TRUE(fs::is_directory(outside / "relative-cache" / "workers"));
    EXPECT_TRUE(fs::is_directory(outside / "workers"));
    EXPECT_TRUE(fs::is_directory(outside / "cache" / "workers"));
    // Nothing is created below the project for the plain relative name.
    EXPECT_FALSE(fs::exists(root / "relative-cache"));
}

struct Setup : ProjectCommands {
    // The project starts without an installed toolchain, so setup has to install it.
    Setup() : ProjectCommands(false) {}
};

TEST_F(Setup, InstallsTheToolchainMaterializesTheDependenciesAndPreparesTheWorker) {
    // Even with install-toolchain = false in the configuration, setup is still expected to run the
    // elan install step checked below.
    write_configuration("project = \".\"\n[lean]\ninstall-toolchain = false\n");
    // What would point Lake elsewhere never reaches it.
    standin.env().set("LEAN_PATH", "/elsewhere").set("LAKE_HOME", "/elsewhere");

    const auto run = vorpa({"setup"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The report names the pin and the worker's 64-hex-digit identity.
    const std::regex report("toolchain " + std::string(kPin) + " ready; worker ([0-9a-f]{64})\n");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(run.out, parts, report)) << run.out;
    EXPECT_TRUE(fs::is_directory(workers() / parts[1].str()));

    // Each run becomes one line of program and arguments joined by spaces, with ` @ project` added
    // when it ran in the project root. Runs elsewhere, like the worker's build, get no marker.
    std::vector<std::string> steps;
    for (const test::StandinRun& step : standin.runs()) {
        std::string line = step.program;
        for (const std::string& arg : step.args)
            line += " " + arg;
        if (step.cwd == root.string()) line += " @ project";
        steps.push_back(line);
    }
    // Each resolution of the toolchain checks its `lean --version`; the worker's build, in its
    // own directory, comes last.
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(std::vector(steps.begin(), steps.end() - 1),
              (std::vector<std::string>{
                  "elan toolchain install " + std::string(kPin) + " @ project",
                  "lean --version @ project",
                  "lake env lean --version @ project",
                  "lean --version @ project",
              }));
    // The build runs outside the project, so only the start of its line is fixed.
    EXPECT_TRUE(steps.back().starts_with("lake build")) << steps.back();
    // The first `lake env` run is the one checked for the two variables set above.
    const test::StandinRun lake_env = runs_of("lake", "env").at(0);
    // env_value gives nothing for a variable absent from that run's environment, so both variables
    // must be gone by the time lake starts.
    EXPECT_FALSE(lake_env.env_value("LEAN_PATH"));
    EXPECT_FALSE(lake_env.env_value("LAKE_HOME"));
}

TEST_F(Setup, AFailingLakeEnvStopsIt) {
    // The standin lake fails every call. In setup its first call is `lake env lean --version`,
    // which comes after the elan install and the lean check.
    standin.env().set("VORPA_STANDIN_FAIL", "lake");
    const auto run = vorpa({"setup"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty());
    // Lake's own report reaches the user before vorpa's.
    EXPECT_EQ(run.err,
              "stand-in lake: failing on request\n"
              "error[VRP0106]: `lake env lean --version` failed (exit code: 1)\n"
              "materializing the Lake dependencies failed\n");
    // The toolchain installed before the failure stays in place. No worker cache exists because
    // setup stopped before the build.
    EXPECT_TRUE(fs::is_directory(standin.toolchain_dir()));
    EXPECT_FALSE(fs::exists(workers()));
}

TEST_F(Setup, RefusesAToolchainItDoesNotSupport) {
    // Overwrites the fixture's pin with a version setup refuses. VRP0102 comes before any standin
    // program runs, as the empty runs list shows.
    std::ofstream(root / "lean-toolchain") << "leanprover/lean4:v4.0.0\n";
    const auto run = vorpa({"setup"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("error[VRP0102]: ")) << run.err;
    EXPECT_TRUE(standin.runs().empty());
}

// The example of the README's quick start: a whole Lake project that names what it lacks.
TEST(ExampleProject, NamesTheMissingToolchainAndPreparesWithOne) {
    // A fresh standin environment with no toolchain installed. The example project in the source
    // tree pins kPin.
    test::StandinEnvironment standin;
    const fs::path example = fs::path(VORPA_SOURCE_DIR) / "examples/hello";
    const auto missing = run_program(VORPA_BINARY, {"prepare"}, example);
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.starts_with("error[VRP0103]: Lean toolchain " + std::string(kPin) +
                                        " is not installed"))
        << missing.err;

    // Once the toolchain is installed, prepare succeeds on the same tree.
    standin.install_toolchain();
    const auto prepared = run_program(VORPA_BINARY, {"prepare"}, example);
    EXPECT_EQ(prepared.status, 0) << prepared.err;

    // The C output alone: the example's Rust output would analyse the project, which writes.
    const auto generate = run_program(VORPA_BINARY, {"generate", "--c_out=gen/c"}, example);
    // A development build refuses `generate` with VRP0108.
    EXPECT_EQ(generate.status, 1);
    EXPECT_TRUE(generate.err.starts_with("error[VRP0108]: this vorpa is a development build"))
        << generate.err;
    // Nothing was written into the source tree.
    EXPECT_FALSE(fs::exists(example / ".vorpa"));
    // Neither prepare nor the refused generate leaves Lake output in the example.
    EXPECT_FALSE(fs::exists(example / ".lake"));
}

}  // namespace
}  // namespace vorpa::cli

namespace vorpa::cli {
namespace {

// `assurance` on a project whose worker answers with a response holding assurance records.
struct AssuranceOnProject : ProjectCommands {
    // The worker answers every analysis with the CBOR file at this path.
    void respond_with(const std::string& cbor) {
        standin.env().set("VORPA_STANDIN_WORKER_ACTIONS", "respond:" + cbor);
    }

    // A stored document that describes the project's claim Demo.b_correct differently.
    std::string conflicting_document() const {
        // A document for a program named other, whose only claim is Demo.b_correct with
        // fingerprint "0". The project's own description of that claim differs, which --compose
        // reports as a conflict.
        codegen::assurance::AssuranceDocument other;
        other.program = "other";
        codegen::assurance::Claim& claim = other.claims.emplace_back();
        claim.name = "Demo.b_correct";
        claim.fingerprint = "0";
        // Written into the project root. The returned path is what the tests pass to --compose.
        const fs::path path = root / "other.json";
        std::ofstream(path, std::ios::binary) << codegen::assurance::to_json(other);
        return path.string();
    }
};

TEST_F(AssuranceOnProject, JsonReportHoldsItsSevenKeysInOrder) {
    respond_with(std::string(VORPA_CLI_FIXTURES) + "/assurance-response.cbor");
    // deny-sorry = false leaves the policy satisfied, so the report's policy array is empty and
    // the status is 0.
    write_configuration("project = \".\"\n[lean]\ndeny-sorry = false\n");
    const auto run = vorpa({"assurance", "--format", "json", "--policy"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // python3 parses the report and prints its top-level keys in document order, the policy as
    // JSON, and the counts of exports and claims.
    const auto keys = run_program(
        "/usr/bin/env",
        {"python3", "-c",
         "import json,sys; r=json.loads(sys.argv[1]); "
         "print(','.join(r), json.dumps(r['policy']), len(r['exports']), len(r['claims']))",
         run.out});
    ASSERT_EQ(keys.status, 0) << keys.err;
    // The seven keys come in alphabetical order, with three exports and two claims.
    EXPECT_EQ(keys.out,
              "claims,composition,exports,policy,program,provenance,schema_version [] 3 2\n");
}

TEST_F(AssuranceOnProject, ViolationsComeBeforeConflicts) {
    respond_with(std::string(VORPA_CLI_FIXTURES) + "/assurance-response.cbor");
    const std::string other = conflicting_document();
    // With only `project` configured, the policy still denies `sorry`, and two records depend on
    // it.
    const std::string violation =
        "error[VRP0601]: exported declarations violate the configured trust policy:\n"
        "  the claim Demo.both_bounded depends on `sorry` (deny_sorry)\n"
        "  Demo.B depends on `sorry` (deny_sorry)\n";

    // Human form for Demo.b, with both a policy violation and a conflicting composed document. The
    // violation decides, giving status 2.
    const auto human = vorpa({"assurance", "--policy", "--compose", other, "Demo.b"});
    EXPECT_EQ(human.status, 2);
    EXPECT_TRUE(human.out.starts_with("program foo: Lean 4.34.1 (")) << human.out;
    EXPECT_NE(human.out.find("\nDemo.b\n  == Claims ==\n"), std::string::npos) << human.out;
    EXPECT_EQ(human.out.find("policy: satisfied"), std::string::npos);
    // The violation goes to stderr, followed by one blank line.
    EXPECT_EQ(human.err, violation + "\n");

    // In JSON the violations move into the report itself, so stderr stays empty while the status
    // is still 2.
    const auto json = vorpa({"assurance", "--policy", "--compose", other, "--format", "json"});
    EXPECT_EQ(json.status, 2);
    EXPECT_EQ(json.err, "");
    const auto summary = run_program(
        "/usr/bin/env",
        {"python3", "-c",
         "import json,sys; r=json.loads(sys.argv[1]); "
         "print(r['policy'][0]); print(r['composition'][0]['name'], len(r['composition']))",
         json.out});
    // print adds a newline after policy[0], so policy[0] is exactly the violation text, ending in
    // its own newline. The composition has a single entry, Demo.b_correct.
    EXPECT_EQ(summary.out, violation + "\nDemo.b_correct 1\n");

    // Without the policy the conflict decides.
    const auto conflict = vorpa({"assurance", "--compose", other, "--trust-issue", "unsafe"});
    // Without --policy the conflict with the composed document decides the outcome, and the status
    // is 3.
    EXPECT_EQ(conflict.status, 3);
    EXPECT_TRUE(conflict.err.starts_with(
        "error[VRP0708]: the claim Demo.b_correct is described differently:\n"
        "  foo (this project): package "))
        << conflict.err;
    // With --trust-issue unsafe the report keeps Demo.B and leaves Demo.b out.
    EXPECT_NE(conflict.out.find("\nDemo.B\n"), std::string::npos);
    EXPECT_EQ(conflict.out.find("\nDemo.b\n"), std::string::npos);
}

TEST_F(AssuranceOnProject, WorkerViolationsFailBeforeAnyReport) {
    // This response carries violations found by the worker. They fail the run with status 1 before
    // anything reaches stdout, and a blank line separates each error.
    respond_with(std::string(VORPA_CLI_FIXTURES) + "/assurance-violations-response.cbor");
    const auto run = vorpa({"assurance", "--format", "json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "error[VRP0702]: the claim Foo.thm cites the missing specification Foo.spec\n"
              "  Lean declaration: Foo.thm\n\n"
              "error[VRP0709]: vorpa's Lean library is too old\n");
}

TEST_F(AssuranceOnProject, UnknownExportIsRefused) {
    respond_with(std::string(VORPA_CLI_FIXTURES) + "/assurance-response.cbor");
    // Demo.nope is no export of the program, so naming it is refused with status 1.
    const auto run = vorpa({"assurance", "Demo.nope"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "error[VRP0107]: Demo.nope is not an export of the program\n");
}

}  // namespace
}  // namespace vorpa::cli
