/*
 * Tests the plain-text assurance report and the filters that choose which exports it covers.
 * sample builds a document of claims, assumptions and facilities, plus export summaries that refer
 * to them by name. render_assurance_report prints a provenance header and then one block per
 * selected export, and render_export_report prints a single block. select_report_exports narrows
 * the exports with a ReportFilter, or returns an error for an unknown export name.
 * collapse_whitespace, which normalizes displayed statements, is checked on its own.
 */
#include "codegen/core/assurance/report.h"

#include <gtest/gtest.h>

#include "codegen/core/assurance/report_filters.h"

namespace vorpa::codegen::assurance {
namespace {

// Moves each argument into a fresh Claim. Export summaries find the claim by its name.
Claim claim(std::string name, std::string relation, ClaimStatus status,
            std::vector<std::string> specifications, std::vector<std::string> assumptions) {
    Claim c;
    c.name = std::move(name);
    c.relation = std::move(relation);
    c.status = status;
    c.specifications = std::move(specifications);
    c.assumptions = std::move(assumptions);
    return c;
}

// A summary names its claims, assumptions and facilities as strings only. The report resolves each
// name against the document's records and prints a bare name when no record matches.
ExportSummary summary(std::string name, std::vector<std::string> claims,
                      std::vector<std::string> assumptions, std::vector<std::string> facilities) {
    ExportSummary s;
    s.name = std::move(name);
    s.claims = std::move(claims);
    s.assumptions = std::move(assumptions);
    s.facilities = std::move(facilities);
    return s;
}

// Two exports: one with claims, trust, an assumption and facilities, one async and plain.
AssuranceDocument sample() {
    AssuranceDocument d;
    d.program = "demo";
    // The header expected below shows "assurance schema 1", which is neither of the two integers
    // given here.
    d.provenance = {"4.34.1", "abc123", "1.2.3", 3, 2};
    // Both the second and the third claim are named Demo.bounded. The report shows only the first
    // one (acme.bound, incomplete), and the filter test confirms that the later "shadowed" kind
    // never matches.
    d.claims = {
        claim("Demo.sorted_sort", "vorpa.satisfies", ClaimStatus::Proved, {"Demo.Sorted"},
              {"Clock.mono", "Net.up"}),
        claim("Demo.bounded", "acme.bound", ClaimStatus::Incomplete, {"Demo.A", "Demo.B"}, {}),
        claim("Demo.bounded", "shadowed", ClaimStatus::Proved, {}, {}),
    };
    Assumption mono;
    mono.name = "Clock.mono";
    mono.facility = "Clock.clock";
    // The report shows the definition, not this statement. Its leading em space, line break, tab
    // and trailing blanks collapse to "∀ a b, now a ≤ now b".
    mono.statement = "ignored";
    mono.definition = "\u2003 ∀ a b,\n\t  now a ≤ now b  \n";
    d.assumptions = {mono};
    Facility clock;
    clock.name = "Clock.clock";
    clock.id = "demo.clock";
    d.facilities = {clock};
    // Demo.gone names no claim and is reported as [missing]. Net.up and Net.net have no records,
    // so they are printed by name alone, without a statement or an identifier.
    ExportSummary sort = summary("Demo.sort", {"Demo.sorted_sort", "Demo.gone", "Demo.bounded"},
                                 {"Clock.mono", "Net.up"}, {"Clock.clock", "Net.net"});
    // The report lists only Demo.ax and Demo.ax2 as non-standard, in the given order. propext,
    // Classical.choice and Quot.sound are dropped wherever they appear. The extern dependency
    // "not_listed" does not appear in the Trust section at all.
    sort.trust.axioms = {"propext", "Classical.choice", "Demo.ax", "Quot.sound", "Demo.ax2"};
    sort.trust.depends_on_sorry = true;
    sort.trust.unsafe_dependencies = {"Demo.u"};
    sort.trust.partial_dependencies = {"Demo.p1", "Demo.p2"};
    sort.trust.extern_dependencies = {"not_listed"};
    ExportSummary tick = summary("Demo.tick", {}, {}, {});
    tick.async = true;
    // Standard axioms alone, in any order, leave the Trust section as "(none)".
    tick.trust.axioms = {"propext", "Quot.sound", "Classical.choice"};
    d.exports = {sort, tick};
    return d;
}

TEST(AssuranceReport, TwoExportsInFull) {
    const AssuranceDocument d = sample();
    // These pointers point into d.exports, so d must outlive the vector and must not grow while
    // the vector is in use.
    const std::vector<const ExportSummary*> both{&d.exports[0], &d.exports[1]};
    EXPECT_EQ(render_assurance_report(d, both),
              "program demo: Lean 4.34.1 (abc123), vorpa 1.2.3, assurance schema 1\n"
              "\n"
              "Demo.sort\n"
              "  == Claims ==\n"
              "    [proved] vorpa.satisfies Demo.sorted_sort (of Demo.Sorted) \u2014 assuming "
              "Clock.mono, Net.up\n"
              "    [missing] Demo.gone\n"
              "    [incomplete] acme.bound Demo.bounded (of Demo.A, Demo.B)\n"
              "  == Trust ==\n"
              "    non-standard axioms: Demo.ax, Demo.ax2\n"
              "    depends on sorry\n"
              "    unsafe: Demo.u\n"
              "    partial: Demo.p1, Demo.p2\n"
              "  == Assumptions ==\n"
              "    [assumed] Clock.mono : ∀ a b, now a ≤ now b (of Clock.clock)\n"
              "    [assumed] Net.up\n"
              "  == Facilities ==\n"
              "    demo.clock (Clock.clock)\n"
              "    Net.net\n"
              "\n"
              "Demo.tick (async)\n"
              "  == Claims ==\n"
              "    (none)\n"
              "  == Trust ==\n"
              "    (none)\n"
              "  == Assumptions ==\n"
              "    (none)\n"
              "  == Facilities ==\n"
              "    (none)\n");
    // An empty selection still prints the header, followed by a single line in place of the export
    // blocks.
    EXPECT_EQ(render_assurance_report(d, {}),
              "program demo: Lean 4.34.1 (abc123), vorpa 1.2.3, assurance schema 1\n"
              "no matching exports\n");
}

// A claim is only as sound as the axioms its evidence rests on: those beyond Lean's standard
// three are named beside it, whatever its status.
TEST(AssuranceReport, AClaimNamesTheNonStandardAxiomsOfItsEvidence) {
    struct Case {
        Claim claim;
        std::vector<std::string> axioms;
        std::string entry;
    };
    // An entry's parts come in a fixed order: status, relation, name, specifications in
    // parentheses, assumptions, then non-standard axioms, with an em dash before each of the last
    // two. Standard axioms add nothing. An incomplete claim still names its non-standard axioms.
    const Case cases[] = {
        {claim("A.std", "r", ClaimStatus::Proved, {}, {}),
         {"Classical.choice", "Quot.sound", "propext"},
         "[proved] r A.std"},
        {claim("A.own", "r", ClaimStatus::Proved, {}, {}),
         {"A.trustMe", "Classical.choice", "B.ax"},
         "[proved] r A.own \u2014 resting on non-standard axioms A.trustMe, B.ax"},
        {claim("A.full", "r", ClaimStatus::Proved, {"A.Spec"}, {"Clock.mono"}),
         {"A.trustMe"},
         "[proved] r A.full (of A.Spec) \u2014 assuming Clock.mono \u2014 resting on "
         "non-standard axioms A.trustMe"},
        {claim("A.sorried", "r", ClaimStatus::Incomplete, {}, {}),
         {"A.trustMe"},
         "[incomplete] r A.sorried \u2014 resting on non-standard axioms A.trustMe"},
    };
    for (const Case& c : cases) {
        AssuranceDocument d;
        d.claims = {c.claim};
        // The axioms go on the claim's evidence_trust, not on the export, so the export's own
        // Trust section stays "(none)" in every case.
        d.claims[0].evidence_trust.axioms = c.axioms;
        const ExportSummary exported = summary("A.f", {c.claim.name}, {}, {});
        EXPECT_EQ(render_export_report(d, exported),
                  "A.f\n  == Claims ==\n    " + c.entry +
                      "\n  == Trust ==\n    (none)\n  == Assumptions ==\n    (none)\n"
                      "  == Facilities ==\n    (none)\n");
    }
}

TEST(AssuranceReport, DisplayTextCollapsesUnicodeWhiteSpace) {
    // A present definition takes the place of the statement, even when it is empty. The no-break
    // space, line separator, ideographic space and next-line character all count as white space.
    // An invalid byte passes through unchanged rather than failing.
    const struct {
        const char* statement;
        std::optional<std::string> definition;
        const char* shown;
    } cases[] = {
        {"  a\n\n  b\t c ", std::nullopt, "a b c"},
        {"statement", "", ""},
        {"statement", "x\u00a0y\u2028z\u3000w\u0085v", "x y z w v"},
        {" \u2003\n", std::nullopt, ""},
        {"a\u200bb", std::nullopt, "a\u200bb"},  // a zero-width space is no White_Space
        {"bad \xff byte", std::nullopt, "bad \xff byte"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(collapse_whitespace(c.statement, c.definition), c.shown) << c.statement;
    }
}

TEST(ReportFilters, EdgeCasesSelectAsExpected) {
    // Adds a second facility record with the same name but the identifier demo.clock2, and an
    // export Demo.m whose only claim is missing.
    AssuranceDocument d = sample();
    d.facilities.push_back(d.facilities[0]);
    d.facilities.back().id = "demo.clock2";
    ExportSummary only_missing = summary("Demo.m", {"Demo.gone"}, {}, {});
    d.exports.push_back(only_missing);
    using enum TrustIssue;
    // Conditions combine with AND, while the values listed within one condition combine with OR. A
    // duplicate value does no harm. Claim kinds are compared case-sensitively. A facility matches
    // by its name or by the identifier of any record with that name. NoClaim selects Demo.tick but
    // not Demo.m, so a missing claim still counts as a claim. A missing claim does not count as
    // Incomplete.
    const struct {
        const char* what;
        ReportFilter filter;
        std::vector<std::string> selected;
    } cases[] = {
        {"no filter", {}, {"Demo.sort", "Demo.tick", "Demo.m"}},
        {"named export", {.export_name = "Demo.tick"}, {"Demo.tick"}},
        {"named export excluded by another filter",
         {.claim_kinds = {"vorpa.satisfies"}, .export_name = "Demo.tick"},
         {}},
        {"claim kind, case-sensitive", {.claim_kinds = {"Vorpa.satisfies"}}, {}},
        {"claim kind of the first claim of a name", {.claim_kinds = {"shadowed"}}, {}},
        {"either of two kinds", {.claim_kinds = {"x", "acme.bound", "x"}}, {"Demo.sort"}},
        {"facility by identifier", {.facilities = {"demo.clock"}}, {"Demo.sort"}},
        {"facility by a later record's identifier", {.facilities = {"demo.clock2"}}, {"Demo.sort"}},
        {"facility by name", {.facilities = {"Net.net"}}, {"Demo.sort"}},
        {"assumption", {.assumptions = {"Net.up"}}, {"Demo.sort"}},
        {"standard axioms only", {.trust_issues = {Axioms}}, {"Demo.sort"}},
        {"no-claim", {.trust_issues = {NoClaim}}, {"Demo.tick"}},
        {"no-claim with a claim kind",
         {.claim_kinds = {"acme.bound"}, .trust_issues = {NoClaim}},
         {}},
        {"incomplete counts described claims only", {.trust_issues = {Incomplete}}, {"Demo.sort"}},
        {"any of several issues", {.trust_issues = {Partial, Facility, Unsafe}}, {"Demo.sort"}},
        {"sorry and assumption", {.trust_issues = {Sorry, Assumption}}, {"Demo.sort"}},
    };
    for (const auto& c : cases) {
        const auto selected = select_report_exports(d, c.filter);
        ASSERT_TRUE(selected.has_value()) << c.what;
        std::vector<std::string> names;
        for (const ExportSummary* s : *selected)
            names.push_back(s->name);
        EXPECT_EQ(names, c.selected) << c.what;
    }
    // An export name that matches nothing is an error carrying code VRP0107, not an empty
    // selection.
    const auto unknown = select_report_exports(d, {.export_name = "Demo.nope"});
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().text(), "error[VRP0107]: Demo.nope is not an export of the program");
}

}  // namespace
}  // namespace vorpa::codegen::assurance
