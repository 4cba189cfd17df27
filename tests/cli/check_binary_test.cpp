// The built `vorpa check` on the example project, with the stand-in toolchain and worker in
// place of Lean's: the summary of what the worker reported, and the failures that end it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/helpers/run_program.h"
#include "tests/standin/edited_response.h"
#include "tests/standin/standin_toolchain.h"

namespace vorpa::cli {
namespace {

namespace fs = std::filesystem;
using test::run_program;

struct Check : ::testing::Test {
    Check() {
        standin.install_toolchain();
        for (const char* file :
             {"Hello.lean", "lakefile.toml", "lake-manifest.json", "lean-toolchain"}) {
            fs::copy_file(fs::path(VORPA_SOURCE_DIR) / "examples/hello" / file, root / file);
        }
    }

    // `more` continues the [lean] table.
    void configure(const std::string& more) const {
        // project = "." makes root the project itself. Binary mode writes the text byte for byte,
        // without newline translation.
        std::ofstream(root / "vorpa.toml", std::ios::binary)
            << "project = \".\"\n[lean]\nroot-modules = [\"Hello\"]\nexport-modules = "
               "[\"Hello\"]\n"
            << more;
    }

    // The example's answer, changed by a Python statement on its JSON `r` and encoded again.
    void respond_with_edit(const std::string& edit) {
        const auto cbor = test::edited_response(
            fs::path(VORPA_HELLO_RESPONSE).parent_path() / "response.json", edit,
            standin.root());
        ASSERT_TRUE(cbor) << cbor.error();
        // The respond: action names the response file; an exit:N action (below) makes the worker
        // fail with status N instead.
        standin.env().set("VORPA_STANDIN_WORKER_ACTIONS", "respond:" + cbor->string());
    }

    // Runs in root, so the binary finds the vorpa.toml that configure wrote there.
    test::ProgramRun check() const { return run_program(VORPA_BINARY, {"check"}, root); }

    test::StandinEnvironment standin;
    fs::path root = standin.root() / "hello";
    // Initialising this member creates root. Members initialise in declaration order, so it must
    // follow root, and it does so before the constructor body copies files into root.
    bool made = fs::create_directories(root);
};

// Two claims about `add`, one resting on `sorry`, and two warnings of the worker.
constexpr const char* kClaimsAndWarnings =
    "s = r['outcome']['success']; "
    "claim = lambda name, sorry: {'evidence': name, 'relation': 'vorpa.satisfies', "
    "'subjects': ['add'], 'specs': [], 'statement': 's', 'assumptions': [], "
    "'evidence_trust': {'axioms': [], 'depends_on_sorry': sorry}, "
    "'origin': {'module': 'Hello', 'package': 'hello', 'source': None}, "
    "'fingerprint_material': name, 'dependencies': []}; "
    "s['assurance']['claims'] = [claim('Hello.add_comm', False), claim('Hello.add_assoc', True)]; "
    "r['diagnostics'] = [{'severity': 'warning', 'kind': 'lean', 'message': m, 'file': None, "
    "'position': None, 'declaration': None} for m in ['unused variable `x`', 'slow proof']]";

TEST_F(Check, SummarisesTheProgramAndWritesNoOutput) {
    // deny-sorry = false keeps the claim resting on sorry from failing the run. Output directories
    // are set for Rust and C so the test can show that check writes to neither.
    configure("deny-sorry = false\n[rust]\nout-dir = \"gen/rust\"\n[c]\nout = \"gen/c\"\n");
    respond_with_edit(kClaimsAndWarnings);
    const auto run = check();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // 7 Rust files (the main file, one module file, five metadata files) and the C program's 5.
    EXPECT_EQ(run.out,
              "Lean 4.34.1 (0123456789abcdef0123456789abcdef01234567)\n"
              "1 modules, 3 compiled declarations, 1 externs, 1 exports\n"
              "assurance: 0 specifications, 2 claims (1 proved, 1 incomplete), 0 facilities, 0 "
              "assumptions; 1 of 1 exports have proved claims\n"
              "warning: unused variable `x`\n"
              "warning: slow proof\n"
              "generation succeeded: 12 files\n");
    // check counts what would be generated but writes no files, neither to the configured
    // directory nor under .vorpa/out.
    EXPECT_FALSE(fs::exists(root / "gen"));
    EXPECT_FALSE(fs::exists(root / ".vorpa" / "out"));
}

TEST_F(Check, AnIncompleteClaimProvesNothing) {
    configure("deny-sorry = false\n");
    // A single claim that names add twice and rests on sorry: it counts once, as incomplete, and
    // add has no proved claim.
    respond_with_edit(
        "s = r['outcome']['success']; "
        "s['assurance']['claims'] = [{'evidence': 'Hello.add_spec', 'relation': 'r', "
        "'subjects': ['add', 'add'], 'specs': [], 'statement': 's', 'assumptions': [], "
        "'evidence_trust': {'axioms': [], 'depends_on_sorry': True}, "
        "'origin': {'module': 'Hello', 'package': 'hello', 'source': None}, "
        "'fingerprint_material': 'm', 'dependencies': []}]");
    const auto run = check();
    ASSERT_EQ(run.status, 0) << run.err;
    // The leading newline makes the match start at the beginning of the assurance line.
    EXPECT_NE(run.out.find("\nassurance: 0 specifications, 1 claims (0 proved, 1 incomplete), 0 "
                           "facilities, 0 assumptions; 0 of 1 exports have proved claims\n"),
              std::string::npos)
        << run.out;
}

TEST_F(Check, APolicyViolationEndsItWithoutSummary) {
    configure("[assurance]\nrequire-claims = [\"add\"]\n");
    // pass is a Python statement that changes nothing, so the worker gives the example's own
    // answer; the error below shows that answer holds no proved claim for add.
    respond_with_edit("pass");
    const auto run = check();
    // The policy failure exits with 1 before anything is printed on standard output.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("error[") &&
                run.err.find("the export add has no proved claim (`require-claims` selects it "
                             "with add)") != std::string::npos)
        << run.err;
}

TEST_F(Check, AFailedAnalysisEndsIt) {
    configure("");
    // The worker exits with 3, but check reports VRP0303 and exits with 1, not with the worker's
    // status.
    standin.env().set("VORPA_STANDIN_WORKER_ACTIONS", "exit:3");
    const auto run = check();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("error[VRP0303]")) << run.err;
}

}  // namespace
}  // namespace vorpa::cli
