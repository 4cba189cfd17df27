// The built `vorpa` judging the conformance program's assurance records as a user deciding
// whether to ship it would: its async facility conformance.ask, its extern facility
// conformance.store, and a claim whose evidence rests on a project's own axiom. The stand-in
// toolchain and worker answer in place of Lean's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/helpers/run_program.h"
#include "tests/standin/edited_response.h"
#include "tests/standin/standin_toolchain.h"

namespace vorpa::cli {
namespace {

namespace fs = std::filesystem;
using test::run_program;

// A claim about Conformance.addNat proved through the axiom Conformance.trustMe, assuming
// Conformance.Ask.prompt of the async facility.
constexpr const char* kAxiomClaim =
    "a = r['outcome']['success']['assurance']; "
    "o = {'module': 'Conformance', 'package': 'conformance', 'source': None}; "
    "a['assumptions'] = [{'name': 'Conformance.Ask.prompt', 'facility': 'Conformance.Ask.ask', "
    "'statement': 'True', 'definition': None, 'origin': o, 'fingerprint_material': 'assumption', "
    "'dependencies': []}]; "
    "a['claims'] = [{'evidence': 'Conformance.addNat_comm', 'relation': 'vorpa.satisfies', "
    "'subjects': ['Conformance.addNat'], 'specs': [], 'statement': 's', "
    "'assumptions': ['Conformance.Ask.prompt'], "
    "'evidence_trust': {'axioms': ['Conformance.trustMe', 'propext'], 'depends_on_sorry': False}, "
    "'origin': o, 'fingerprint_material': 'claim', 'dependencies': []}]";

struct ConformanceAssurance : ::testing::Test {
    ConformanceAssurance() {
        standin.install_toolchain();
        const fs::path project = fs::path(VORPA_SOURCE_DIR) / "tests/conformance/project";
        for (const char* file : {"Conformance.lean", "lakefile.toml", "lake-manifest.json",
                                 "lean-toolchain", "vorpa.toml"}) {
            fs::copy_file(project / file, root / file);
        }
        fs::create_directories(standin.root() / "dist");
        std::ofstream(standin.root() / "dist/VERSION") << "1.108.38\n";
    }

    // The conformance program's own configuration, followed by `more`.
    void configure(const std::string& more) const {
        const fs::path project = fs::path(VORPA_SOURCE_DIR) / "tests/conformance/project";
        std::ifstream own(project / "vorpa.toml", std::ios::binary);
        std::ofstream(root / "vorpa.toml", std::ios::binary) << own.rdbuf() << more;
    }

    void respond_with_edit(const std::string& edit) {
        const auto cbor = test::edited_response(VORPA_CONFORMANCE_ANSWER, edit, standin.root());
        ASSERT_TRUE(cbor) << cbor.error();
        standin.env().set("VORPA_STANDIN_WORKER_ACTIONS", "respond:" + cbor->string());
    }

    test::ProgramRun vorpa(const std::vector<std::string>& args) const {
        return run_program(VORPA_BINARY, args, root);
    }

    test::ProgramRun generate() const {
        return vorpa({"generate", "--c_out=gen/c",
                      "--runtime-dir=" + (standin.root() / "dist").string()});
    }

    test::StandinEnvironment standin;
    fs::path root = standin.root() / "conformance";
    bool made = fs::create_directories(root);
};

// A forbidden facility fails every export that needs it, whether the export calls its extern
// operations or asks its operations as an async program.
TEST_F(ConformanceAssurance, AnExportNeedingAForbiddenFacilityFailsThePolicy) {
    respond_with_edit("pass");
    const std::pair<const char*, std::string> cases[] = {
        {"Conformance.Ask.ask",
         "error[VRP0603]: the export Conformance.askTwice needs the async facility "
         "Conformance.Ask.ask (its operation type `Conformance.Ask.Op`), which "
         "`forbid-assumptions` forbids\n"},
        {"Conformance.Store.store",
         "error[VRP0603]: the export Conformance.remember needs the facility "
         "Conformance.Store.store (its operation `conformance_store_get`), which "
         "`forbid-assumptions` forbids\n\n"
         "error[VRP0603]: the export Conformance.remember needs the facility "
         "Conformance.Store.store (its operation `conformance_store_put`), which "
         "`forbid-assumptions` forbids\n\n"
         "error[VRP0603]: the export Conformance.recall needs the facility "
         "Conformance.Store.store (its operation `conformance_store_get`), which "
         "`forbid-assumptions` forbids\n"},
    };
    for (const auto& [facility, violation] : cases) {
        configure(std::string("[assurance]\nforbid-assumptions = [\"") + facility + "\"]\n");
        const auto report = vorpa({"assurance", "--policy", "Conformance.askTwice"});
        EXPECT_EQ(report.status, 2) << facility;
        EXPECT_EQ(report.err, violation);

        // A policy violation is an error of `generate` (status 1), and nothing is written.
        const auto generated = generate();
        EXPECT_EQ(generated.status, 1) << facility;
        EXPECT_EQ(generated.err, violation);
        EXPECT_FALSE(fs::exists(root / "gen"));
    }
}

// What a claim's evidence rests on beyond Lean's three standard axioms is said beside the
// claim wherever it shows as proved.
TEST_F(ConformanceAssurance, AClaimProvedThroughAProjectAxiomSaysSo) {
    respond_with_edit(kAxiomClaim);
    const std::string entry =
        "    [proved] vorpa.satisfies Conformance.addNat_comm \u2014 assuming "
        "Conformance.Ask.prompt \u2014 resting on non-standard axioms Conformance.trustMe\n";

    const auto report = vorpa({"assurance", "Conformance.addNat"});
    ASSERT_EQ(report.status, 0) << report.err;
    EXPECT_TRUE(report.out.ends_with("\nConformance.addNat\n  == Claims ==\n" + entry +
                                     "  == Trust ==\n    (none)\n"
                                     "  == Assumptions ==\n"
                                     "    [assumed] Conformance.Ask.prompt : True (of "
                                     "Conformance.Ask.ask)\n"
                                     "  == Facilities ==\n    (none)\n"))
        << report.out;

    const auto inspect = vorpa({"inspect", "Conformance.addNat"});
    ASSERT_EQ(inspect.status, 0) << inspect.err;
    EXPECT_NE(inspect.out.find("  == Claims ==\n" + entry), std::string::npos) << inspect.out;

    const auto check = vorpa({"check"});
    ASSERT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.out.find("assurance: 0 specifications, 1 claims (1 proved, 0 incomplete), 2 "
                             "facilities, 1 assumptions; 1 of 58 exports have proved claims\n"
                             "  the claim Conformance.addNat_comm rests on non-standard axioms "
                             "Conformance.trustMe\n"
                             "generation succeeded: "),
              std::string::npos)
        << check.out;
}

// Entries that overlap (an assumption and its facility, a name given twice) find the same
// thing more than once; it is reported once.
TEST_F(ConformanceAssurance, OverlappingEntriesReportEachFindingOnce) {
    respond_with_edit(kAxiomClaim);
    configure(
        "[assurance]\n"
        "require-claims = [\"Conformance.askTwice\", \"Conformance.askTwice\"]\n"
        "forbid-assumptions = [\"Conformance.Ask.prompt\", \"Conformance.Ask.ask\", "
        "\"Conformance.Ask.ask\"]\n");
    const std::string violation =
        "error[VRP0602]: the export Conformance.askTwice has no proved claim (`require-claims` "
        "selects it with Conformance.askTwice); state what it does with `@[vorpa_claim]` on a "
        "theorem about it\n\n"
        "error[VRP0603]: the claim Conformance.addNat_comm assumes Conformance.Ask.prompt, which "
        "`forbid-assumptions` forbids\n\n"
        "error[VRP0603]: the export Conformance.askTwice needs the async facility "
        "Conformance.Ask.ask (its operation type `Conformance.Ask.Op`), which "
        "`forbid-assumptions` forbids\n";

    const auto report = vorpa({"assurance", "--policy", "Conformance.addNat"});
    EXPECT_EQ(report.status, 2);
    EXPECT_EQ(report.err, violation);

    const auto generated = generate();
    EXPECT_EQ(generated.status, 1);
    EXPECT_EQ(generated.err, violation);
}

}  // namespace
}  // namespace vorpa::cli
