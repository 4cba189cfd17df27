/*
 * Decides which exports a report shows. select_report_exports first checks that a named export
 * exists, then keeps each export in document order for which export_matches_filters passes. That
 * function applies each non-empty filter in turn, using the helpers to test the export's claims,
 * facilities, assumptions and trust issues. Claims and facilities are looked up in the document by
 * name; a claim name the document lacks never satisfies a kind or an incompleteness test.
 */
#include "codegen/core/assurance/report_filters.h"

#include <fmt/format.h>

#include <algorithm>

#include "driver/records/standard_axioms.h"

namespace vorpa::codegen::assurance {

namespace {

bool contains(const std::vector<std::string>& values, const std::string& value) {
    return std::ranges::find(values, value) != values.end();
}

bool has_claim_of_kind(const ReportFilter& filter, const AssuranceDocument& document,
                       const ExportSummary& summary) {
    return std::ranges::any_of(summary.claims, [&](const std::string& name) {
        const Claim* claim = document.claim(name);
        // A claim the document does not describe matches no kind.
        return claim && contains(filter.claim_kinds, claim->relation);
    });
}

bool needs_facility(const ReportFilter& filter, const AssuranceDocument& document,
                    const ExportSummary& summary) {
    return std::ranges::any_of(summary.facilities, [&](const std::string& name) {
        // A facility matches by its own name, or by the id of any document facility with that
        // name. For example, a filter value "net" matches a required facility whose document entry
        // has id "net".
        if (contains(filter.facilities, name)) return true;
        return std::ranges::any_of(document.facilities, [&](const Facility& facility) {
            return facility.name == name && contains(filter.facilities, facility.id);
        });
    });
}

bool assumes_any(const ReportFilter& filter, const ExportSummary& summary) {
    return std::ranges::any_of(summary.assumptions, [&](const std::string& name) {
        // Assumptions are matched only by name.
        return contains(filter.assumptions, name);
    });
}

}  // namespace

bool has_trust_issue(const AssuranceDocument& document, const ExportSummary& summary,
                     TrustIssue issue) {
    const Trust& trust = summary.trust;
    // Every enumerator returns inside the switch; the return after it covers values outside the
    // enum.
    switch (issue) {
        case TrustIssue::Sorry:
            return trust.depends_on_sorry;
        case TrustIssue::Axioms:
            // True when any axiom is not standard; an empty axiom list gives false.
            return !std::ranges::all_of(trust.axioms, [](const std::string& axiom) {
                return driver::is_standard_axiom(axiom);
            });
        case TrustIssue::Unsafe:
            return !trust.unsafe_dependencies.empty();
        case TrustIssue::Partial:
            return !trust.partial_dependencies.empty();
        case TrustIssue::Facility:
            return !summary.facilities.empty();
        case TrustIssue::NoClaim:
            return summary.claims.empty();
        case TrustIssue::Incomplete:
            return std::ranges::any_of(summary.claims, [&](const std::string& name) {
                const Claim* claim = document.claim(name);
                return claim && claim->status == ClaimStatus::Incomplete;
            });
        case TrustIssue::Assumption:
            return !summary.assumptions.empty();
    }
    return false;
}

bool export_matches_filters(const ReportFilter& filter, const AssuranceDocument& document,
                            const ExportSummary& summary) {
    // The export name is checked first. Each later filter applies only when it has values, and an
    // empty filter never excludes anything.
    if (filter.export_name && summary.name != *filter.export_name) return false;
    if (!filter.claim_kinds.empty() && !has_claim_of_kind(filter, document, summary)) return false;
    if (!filter.facilities.empty() && !needs_facility(filter, document, summary)) return false;
    if (!filter.assumptions.empty() && !assumes_any(filter, summary)) return false;
    // Trust issues combine by OR: one issue the export has is enough.
    return filter.trust_issues.empty() ||
           std::ranges::any_of(filter.trust_issues, [&](TrustIssue issue) {
               return has_trust_issue(document, summary, issue);
           });
}

error::Result<std::vector<const ExportSummary*>> select_report_exports(
    const AssuranceDocument& document, const ReportFilter& filter) {
    // A named export missing from the document is an error, not an empty selection, so a wrong
    // name is told apart from a filter that excludes a real export.
    if (filter.export_name && !document.export_summary(*filter.export_name)) {
        return std::unexpected(error::DriverError::InvalidConfiguration{
            fmt::format("{} is not an export of the program", *filter.export_name)});
    }
    std::vector<const ExportSummary*> selected;
    for (const ExportSummary& summary : document.exports) {
        // The selection points into document.exports, so it stays valid only while the document
        // and that vector are unchanged.
        if (export_matches_filters(filter, document, summary)) selected.push_back(&summary);
    }
    return selected;
}

}  // namespace vorpa::codegen::assurance
