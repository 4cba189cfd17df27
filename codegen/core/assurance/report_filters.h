#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codegen/core/assurance/document.h"
#include "error/error.h"

// Which exports a report shows: an export name and four filters. Every given filter must
// pass (AND); within one filter any of its values is enough (OR); names compare bytewise.

namespace vorpa::codegen::assurance {

// What may be questionable about an export, in the order the command line lists them.
enum class TrustIssue { Sorry, Axioms, Unsafe, Partial, Facility, NoClaim, Incomplete, Assumption };

struct ReportFilter {
    std::vector<std::string> claim_kinds = {};  // relations
    std::vector<std::string> facilities = {};   // Lean names or identifiers
    std::vector<std::string> assumptions = {};  // Lean names
    std::vector<TrustIssue> trust_issues = {};
    std::optional<std::string> export_name = {};
};

// Whether the export has the issue (an incomplete claim counts only when the document
// describes it).
bool has_trust_issue(const AssuranceDocument& document, const ExportSummary& summary,
                     TrustIssue issue);

bool export_matches_filters(const ReportFilter& filter, const AssuranceDocument& document,
                            const ExportSummary& summary);

// The passing exports in document order. A named export that the document lacks is an
// InvalidConfiguration error; one that another filter excludes gives an empty selection.
error::Result<std::vector<const ExportSummary*>> select_report_exports(
    const AssuranceDocument& document, const ReportFilter& filter);

}  // namespace vorpa::codegen::assurance
