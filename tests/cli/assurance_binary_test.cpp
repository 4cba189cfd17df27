// The built `vorpa assurance` comparing stored documents, with no project and no toolchain.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "codegen/core/assurance/document_json.h"
#include "tests/helpers/run_program.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::cli {
namespace {

using codegen::assurance::AssuranceDocument;
using test::run_program;
using test::TempDirectory;

// Every document gets the same fixed provenance, so documents differ only in program name and in
// the records added afterwards.
AssuranceDocument document(std::string program) {
    AssuranceDocument d;
    d.program = std::move(program);
    d.provenance = {"4.34.1", "abc", "1.0.0", 3, 2};
    return d;
}

// The package is always p, so two claims with one name can differ only in fingerprint; claims are
// matched across documents by name.
void add_claim(AssuranceDocument& d, std::string name, std::string fingerprint) {
    codegen::assurance::Claim& claim = d.claims.emplace_back();
    claim.name = std::move(name);
    claim.package = "p";
    claim.fingerprint = std::move(fingerprint);
}

// The name is always z, so assumptions added to two documents are always compared. A nullopt
// package prints as (none) in the conflict report.
void add_assumption(AssuranceDocument& d, std::optional<std::string> package,
                    std::string fingerprint) {
    codegen::assurance::Assumption& assumption = d.assumptions.emplace_back();
    assumption.name = "z";
    assumption.package = std::move(package);
    assumption.fingerprint = std::move(fingerprint);
}

// Prepends the subcommand and runs in dir, so relative paths resolve there; file names show in
// messages exactly as typed, e.g. ./b.json.
test::ProgramRun assurance(const TempDirectory& dir, std::vector<std::string> args) {
    args.insert(args.begin(), "assurance");
    return run_program(VORPA_BINARY, args, dir.path());
}

TEST(AssuranceBinary, DocumentsSharingRecordsAlikeAgree) {
    TempDirectory dir;
    AssuranceDocument a = document("a");
    AssuranceDocument b = document("b");
    // C.shared has fingerprint f in both documents and agrees. C.other exists only in b, and a
    // record missing from one document is no conflict, so the run exits 0.
    add_claim(a, "C.shared", "f");
    add_claim(b, "C.shared", "f");
    add_claim(b, "C.other", "g");
    dir.write("a.json", codegen::assurance::to_json(a));
    dir.write("sub/b.json", codegen::assurance::to_json(b));
    // One path is spelled with ./ and a subdirectory; both are read relative to dir.
    const auto run = assurance(dir, {"--compose", "a.json", "--compose", "./sub/b.json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "composition: 2 documents agree on every record they share\n");
    EXPECT_EQ(run.err, "");
}

// Without a project there is no report to format or filter and no policy to check: asking for
// one is a usage error that names each argument asked with.
TEST(AssuranceBinary, ReportArgumentsWithoutAProjectAreAUsageError) {
    TempDirectory dir;
    dir.write("a.json", codegen::assurance::to_json(document("a")));
    dir.write("b.json", codegen::assurance::to_json(document("b")));
    // Each expected text is the start of the error. Several options take the plural need, and the
    // list follows a fixed order rather than argument order: the last case gives c.json --policy
    // --format json but reads DECLARATION, --format json, --policy.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--format", "json"}, "--format json needs"},
        {{"--policy"}, "--policy needs"},
        {{"--trust-issue", "axioms"}, "--trust-issue needs"},
        {{"--claim-kind", "r", "--facility", "f", "--assumption", "x"},
         "--claim-kind, --facility, --assumption need"},
        {{"c.json", "--policy", "--format", "json"},
         "DECLARATION `c.json`, --format json, --policy need"},
    };
    for (const auto& [more, named] : cases) {
        std::vector<std::string> args{"--compose", "a.json", "--compose", "b.json"};
        args.insert(args.end(), more.begin(), more.end());
        const auto run = assurance(dir, args);
        // Status 2 marks a usage error, apart from 1 for unreadable files and 3 for conflicts.
        EXPECT_EQ(run.status, 2) << named;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "error: " + named +
                               " a project; without one, --compose only compares the documents\n"
                               "Usage: vorpa assurance [OPTIONS] [DECLARATION]\n"
                               "Run with --help for more information.\n");
    }
    // Human text is what composing prints anyway.
    const auto human =
        assurance(dir, {"--compose", "a.json", "--compose", "b.json", "--format", "human"});
    EXPECT_EQ(human.status, 0) << human.err;
    EXPECT_EQ(human.out, "composition: 2 documents agree on every record they share\n");
}

TEST(AssuranceBinary, ConflictsGoToStandardErrorByKindAndName) {
    TempDirectory dir;
    AssuranceDocument a = document("a");
    AssuranceDocument b = document("b");
    // Claims are added as b then a, yet the report lists a before b, and the assumption before
    // both claims: conflicts are sorted by kind and then by name.
    for (const char* name : {"b", "a"}) {
        add_claim(a, name, "1");
        add_claim(b, name, "2");
    }
    add_assumption(a, std::nullopt, "1");
    // The assumptions share a fingerprint and differ only in package; that alone is a conflict.
    add_assumption(b, "q", "1");
    dir.write("a.json", codegen::assurance::to_json(a));
    dir.write("b.json", codegen::assurance::to_json(b));
    const auto run = assurance(dir, {"--compose", "a.json", "--compose", "./b.json"});
    // Status 3 means the documents were read and disagree; nothing is printed on standard output.
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
    // Each conflict is a block naming the record, then one line per file with its package and
    // fingerprint; blocks are separated by a blank line.
    EXPECT_EQ(run.err,
              "error[VRP0708]: the assumption z is described differently:\n"
              "  a.json: package (none), fingerprint 1\n"
              "  ./b.json: package q, fingerprint 1\n\n"
              "error[VRP0708]: the claim a is described differently:\n"
              "  a.json: package p, fingerprint 1\n"
              "  ./b.json: package p, fingerprint 2\n\n"
              "error[VRP0708]: the claim b is described differently:\n"
              "  a.json: package p, fingerprint 1\n"
              "  ./b.json: package p, fingerprint 2\n");
}

TEST(AssuranceBinary, FilesThatCannotBeComposedFailWithTheirError) {
    TempDirectory dir;
    dir.write("good.json", codegen::assurance::to_json(document("g")));
    // The byte \xff is not valid UTF-8, so reading fails before any JSON is parsed.
    dir.write("x.json", "{\"program\": \"\xff\"}");
    // A document declaring schema version 2, which this reader refuses because it reads only
    // version 1.
    dir.write("old.json", "{\"schema_version\": 2}");
    // The files are read in the order given. In the third case only old.json's error is printed,
    // though x.json after it would fail as well.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--compose", "good.json"},
         "error[VRP0107]: --compose without a project needs at least two assurance documents "
         "to compare\n"},
        {{"--compose", "good.json", "--compose", "x.json"},
         "error[VRP0105]: cannot read x.json: stream did not contain valid UTF-8\n"},
        {{"--compose", "good.json", "--compose", "old.json", "--compose", "x.json"},
         "error[VRP0711]: old.json is not an assurance document vorpa reads: schema version 2; "
         "this vorpa reads version 1\n"},
        {{"--compose", "missing.json", "--compose", "good.json"},
         "error[VRP0105]: cannot read missing.json: No such file or directory (os error 2)\n"},
        // An endless file ends at the documents' cap instead of filling memory.
        {{"--compose", "/dev/zero", "--compose", "good.json"},
         "error[VRP0105]: cannot read /dev/zero: File too large (os error 27)\n"},
    };
    for (const auto& c : cases) {
        const auto run = assurance(dir, c.args);
        // Every failure to read or accept a file exits with 1, with nothing on standard output.
        EXPECT_EQ(run.status, 1) << c.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

}  // namespace
}  // namespace vorpa::cli
