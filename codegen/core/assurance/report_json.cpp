/*
 * Builds the JSON form of the report from the document, the selected exports, the composition
 * conflicts and the optional policy result. Only claims cited by a selected export are included,
 * and the object's keys are then assembled in one call.
 */
#include "codegen/core/assurance/report_json.h"

#include <algorithm>

#include "codegen/core/assurance/document_value.h"

namespace vorpa::codegen::assurance {

using platform::json::Value;

Value assurance_report_value(const AssuranceDocument& document,
                             std::span<const ExportSummary* const> exports,
                             std::span<const CompositionConflict> conflicts,
                             const std::optional<std::vector<std::string>>& policy_violations) {
    // A claim is kept when any selected export lists its name. Iterating document.claims keeps
    // document order, and each claim appears once even when several exports cite it.
    const auto cited = [&](const Claim& claim) {
        return std::ranges::any_of(exports, [&](const ExportSummary* summary) {
            return std::ranges::find(summary->claims, claim.name) != summary->claims.end();
        });
    };
    Value::Array claims;
    for (const Claim& claim : document.claims) {
        if (cited(claim)) claims.push_back(to_json_value(claim));
    }
    Value::Array summaries;
    for (const ExportSummary* summary : exports)
        summaries.push_back(to_json_value(*summary));
    Value::Array composition;
    for (const CompositionConflict& conflict : conflicts)
        composition.push_back(to_json_value(conflict));
    // An empty violation list gives an empty array, meaning a policy check found nothing. Null
    // means no check ran.
    return platform::json::make_object({
        {"claims", Value{std::move(claims)}},
        {"composition", Value{std::move(composition)}},
        {"exports", Value{std::move(summaries)}},
        {"policy", policy_violations
                       ? to_json_value(std::span<const std::string>(*policy_violations))
                       : Value{nullptr}},
        {"program", Value{document.program}},
        {"provenance", to_json_value(document.provenance)},
        {"schema_version", Value{platform::json::Number{std::uint64_t{document.schema_version}}}},
    });
}

}  // namespace vorpa::codegen::assurance
