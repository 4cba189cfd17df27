/*
 * Tests the driver's two policy checks on an Analysis. check_trust_settings applies deny_sorry,
 * deny_axioms and deny_unsafe from LeanOptions. check_assurance_policy applies require-claims and
 * forbid-assumptions entries and also reports the worker's own violations. The helpers build an
 * Analysis from short export and claim specs and a policy with one kind of entry. error_text turns
 * each result into one string, so every test compares the full report, including order and
 * blank-line separators.
 */
#include "driver/policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpa::driver {
namespace {

// An export reduced to its name and trust record. The default Trust has every list empty and sorry
// false.
struct ExportSpec {
    std::string name;
    Trust trust = {};
};

// evidence is the theorem's name and subjects are the exports it is about. axioms and sorry become
// the claim's evidence_trust, and assumptions are the assumption names it rests on.
struct ClaimSpec {
    std::string evidence;
    std::vector<std::string> subjects;
    std::vector<std::string> axioms = {};
    bool sorry = false;
    std::vector<std::string> assumptions = {};
};

// Exports and claims are appended in the order given, and the expected reports below list findings
// in that order.
Analysis analysis(std::vector<ExportSpec> exports, std::vector<ClaimSpec> claims = {}) {
    Analysis a;
    for (ExportSpec& e : exports) {
        Export exported;
        exported.name = std::move(e.name);
        exported.trust = std::move(e.trust);
        a.success.interface.exports.push_back(std::move(exported));
    }
    for (ClaimSpec& c : claims) {
        ClaimRecord claim;
        claim.evidence = std::move(c.evidence);
        claim.subjects = std::move(c.subjects);
        claim.evidence_trust = {std::move(c.axioms), c.sorry};
        claim.assumptions = std::move(c.assumptions);
        a.success.assurance.claims.push_back(std::move(claim));
    }
    return a;
}

config::AssurancePolicy require(std::vector<std::string> entries) {
    config::AssurancePolicy policy;
    policy.require_claims = std::move(entries);
    return policy;
}

config::AssurancePolicy forbid(std::vector<std::string> entries) {
    config::AssurancePolicy policy;
    policy.forbid_assumptions = std::move(entries);
    return policy;
}

// Fills Trust positionally. This helper always leaves the fourth member empty.
Trust trust(std::vector<std::string> axioms, bool sorry = false,
            std::vector<std::string> unsafe = {}, std::vector<std::string> externs = {}) {
    return Trust{std::move(axioms), sorry, std::move(unsafe), {}, std::move(externs)};
}

// A passing result maps to the marker "(passes)", so passing and failing cases share one string
// comparison.
std::string error_text(const error::Result<void>& result) {
    return result ? std::string("(passes)") : result.error().text();
}

config::LeanOptions trust_settings(bool sorry, bool axioms, bool unsafe) {
    config::LeanOptions settings;
    settings.deny_sorry = sorry;
    settings.deny_axioms = axioms;
    settings.deny_unsafe = unsafe;
    return settings;
}

TEST(TrustSettings, FindingsComeClaimsFirstThenExports) {
    const Analysis program =
        analysis({{"A.std", trust({"propext", "Quot.sound", "Classical.choice"})},
                  {"A.own", trust({"Classical.choice", "A.myAxiom", "B.other"})},
                  {"A.bad", trust({}, true, {"A.u1", "A.u2"})}},
                 {{"A.thm", {"A.std"}, {"A.myAxiom"}, true}});
    struct Case {
        config::LeanOptions settings;
        std::string text;
    };
    // Within each setting, claims are reported before exports. deny_axioms lists only the axioms
    // outside propext, Quot.sound and Classical.choice, so A.std passes while A.own reports
    // A.myAxiom and B.other.
    const Case cases[] = {
        {trust_settings(false, false, false), "(passes)"},
        {trust_settings(true, false, false),
         "error[VRP0601]: exported declarations violate the configured trust policy:\n"
         "  the claim A.thm depends on `sorry` (deny_sorry)\n"
         "  A.bad depends on `sorry` (deny_sorry)\n"},
        {trust_settings(false, true, false),
         "error[VRP0601]: exported declarations violate the configured trust policy:\n"
         "  the claim A.thm depends on non-standard axioms A.myAxiom (deny_axioms)\n"
         "  A.own depends on non-standard axioms A.myAxiom, B.other (deny_axioms)\n"},
        {trust_settings(false, false, true),
         "error[VRP0601]: exported declarations violate the configured trust policy:\n"
         "  A.bad depends on unsafe definitions A.u1, A.u2 (deny_unsafe)\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(check_trust_settings(c.settings, program)), c.text);
    }
}

TEST(AssurancePolicy, SelectsExportsByWholeNameComponents) {
    const struct {
        const char* entry;
        const char* name;
        bool selected;
    } cases[] = {
        {"Foo", "Foo", true},     {"Foo", "Foo.bar", true},  {"Foo", "Foobar", false},
        {".", "Any.thing", true}, {"Foo.bar", "Foo", false}, {"foo", "Foo", false},
        {"Foo", "Foo.", true},
    };
    // An entry selects a name equal to it, or one that continues it with a '.'. So "Foo" selects
    // "Foo." but not "Foobar". The single entry "." selects every name, and letter case must
    // match.
    for (const auto& c : cases) {
        EXPECT_EQ(selects_export(c.entry, c.name), c.selected) << c.entry << " " << c.name;
    }
}

TEST(AssurancePolicy, WorkerViolationsAreCodedEvenWithAnEmptyPolicy) {
    Analysis program = analysis({});
    program.success.assurance.violations = {
        {ViolationKind::DanglingReference, "A.thm", "the claim cites a missing spec"},
        {ViolationKind::LibraryVersion, std::nullopt, "library too old"},
    };
    // Each worker violation becomes its own coded error. A violation with a declaration adds a
    // "Lean declaration" line, and errors are separated by a blank line.
    EXPECT_EQ(error_text(check_assurance_policy({}, program)),
              "error[VRP0702]: the claim cites a missing spec\n  Lean declaration: A.thm\n\n"
              "error[VRP0709]: library too old");
    // A policy entry naming nothing drops them.
    EXPECT_EQ(error_text(check_assurance_policy(require({"Nope"}), program)),
              "error[VRP0107]: `require-claims` names Nope, which selects no export of the "
              "program");
}

TEST(AssurancePolicy, RequireClaimsCountsProvedClaimsOnly) {
    const Analysis program =
        analysis({{"Foo"}, {"Foo.bar"}, {"Foobar"}},
                 {{"Foo.good", {"Foo"}}, {"Foo.sorried", {"Foo.bar"}, {}, true}});
    // Foo.bar has only a sorried claim, so it counts as unclaimed. A pair is reported for each
    // entry that selects it, so Foo.bar appears under both Foo and ".".
    EXPECT_EQ(error_text(check_assurance_policy(require({"Foo", "."}), program)),
              "error[VRP0602]: the export Foo.bar has no proved claim (`require-claims` selects "
              "it with Foo); state what it does with `@[vorpa_claim]` on a theorem about it\n\n"
              "error[VRP0602]: the export Foo.bar has no proved claim (`require-claims` selects "
              "it with .); state what it does with `@[vorpa_claim]` on a theorem about it\n\n"
              "error[VRP0602]: the export Foobar has no proved claim (`require-claims` selects "
              "it with .); state what it does with `@[vorpa_claim]` on a theorem about it");
    // "." on a program with no exports passes instead of raising VRP0107, unlike the named entry
    // Nope above.
    EXPECT_EQ(error_text(check_assurance_policy(require({"."}), analysis({}))), "(passes)");
}

TEST(AssurancePolicy, ForbiddenFacilitiesReachClaimsAndExports) {
    Analysis program =
        analysis({{"A.run", trust({}, false, {}, {"clock_now", "other"})}, {"A.pure"}},
                 {{"A.thm", {"A.run"}, {}, false, {"Clock.mono", "Net.up"}},
                  {"A.sorried", {"A.run"}, {}, true, {"Clock.mono"}}});
    Assurance& records = program.success.assurance;
    for (const char* name : {"Clock", "Net"})
        records.facilities.emplace_back().name = name;
    for (const auto& [name, facility] : {std::pair{"Clock.mono", "Clock"}, {"Net.up", "Net"}}) {
        AssumptionRecord& assumption = records.assumptions.emplace_back();
        assumption.name = name;
        assumption.facility = facility;
    }
    // This record ties the extern clock_now to Clock, which is how A.run comes to need that
    // facility. Its other extern, "other", has no operation record and so adds nothing.
    OperationRecord& operation = records.operations.emplace_back();
    operation.facility = "Clock";
    operation.symbol = "clock_now";
    // "Clock" forbids the assumptions and operations of that facility, and "Net.up" names one
    // assumption directly. A.sorried also assumes Clock.mono but is not reported, since its
    // evidence has sorry. Claim findings come before export findings.
    EXPECT_EQ(
        error_text(check_assurance_policy(forbid({"Clock", "Net.up"}), program)),
        "error[VRP0603]: the claim A.thm assumes Clock.mono, which `forbid-assumptions` forbids\n\n"
        "error[VRP0603]: the claim A.thm assumes Net.up, which `forbid-assumptions` forbids\n\n"
        "error[VRP0603]: the export A.run needs the facility Clock (its operation `clock_now`), "
        "which `forbid-assumptions` forbids");
    EXPECT_EQ(error_text(check_assurance_policy(forbid({"Disk"}), program)),
              "error[VRP0107]: `forbid-assumptions` names Disk, which is neither an assumption "
              "nor a facility of the program");
}

// An async facility has no operation records: an async export needs it through the operation
// type it asks the host to serve.
TEST(AssurancePolicy, AnAsyncExportNeedsTheAsyncFacilityOfItsOperationType) {
    // Only A.ask's operation type belongs to the facility named in the policy. A.other's Other.Op
    // belongs to Other, and A.pure has no async result.
    Analysis program = analysis({{"A.ask"}, {"A.other"}, {"A.pure"}},
                                {{"A.thm", {"A.pure"}, {}, false, {"Ask.fast"}}});
    const auto async_program = [](std::string op) {
        return FacadeType{FacadeType::Async{std::move(op), {}, FacadeType{}}};
    };
    program.success.interface.exports[0].result = async_program("Ask.Op");
    program.success.interface.exports[1].result = async_program("Other.Op");
    Assurance& records = program.success.assurance;
    for (const auto& [name, op] : {std::pair{"Ask", "Ask.Op"}, {"Other", "Other.Op"}}) {
        FacilityRecord& facility = records.facilities.emplace_back();
        facility.name = name;
        facility.kind.kind = FacilityKind::Async{op, {}};
    }
    AssumptionRecord& assumption = records.assumptions.emplace_back();
    assumption.name = "Ask.fast";
    assumption.facility = "Ask";

    const std::string needed =
        "error[VRP0603]: the export A.ask needs the async facility Ask (its operation type "
        "`Ask.Op`), which `forbid-assumptions` forbids";
    EXPECT_EQ(error_text(check_assurance_policy(forbid({"Ask"}), program)),
              "error[VRP0603]: the claim A.thm assumes Ask.fast, which `forbid-assumptions` "
              "forbids\n\n" +
                  needed);
    // Entries that find the same thing report it once; the worker's own violations stay as
    // the worker found them.
    records.violations = {{ViolationKind::LibraryVersion, std::nullopt, "library too old"},
                          {ViolationKind::LibraryVersion, std::nullopt, "library too old"}};
    // Ask.fast is reached both directly and through Ask, and Ask is listed twice, yet each finding
    // appears once. The worker violations come first and keep their duplicate.
    EXPECT_EQ(error_text(check_assurance_policy(forbid({"Ask.fast", "Ask", "Ask"}), program)),
              "error[VRP0709]: library too old\n\nerror[VRP0709]: library too old\n\n"
              "error[VRP0603]: the claim A.thm assumes Ask.fast, which `forbid-assumptions` "
              "forbids\n\n" +
                  needed);
}

}  // namespace
}  // namespace vorpa::driver
