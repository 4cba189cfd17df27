/*
 * Turns an analysis into policy findings. check_trust_settings gathers deny-sorry, deny-axioms and
 * deny-unsafe findings as plain texts. check_assurance_policy starts from the worker's own
 * violations, appends the require-claims and forbid-assumptions findings, and then drops repeats
 * among the appended ones only. A claim whose evidence depends on sorry counts as unproved for
 * both policies, so it neither satisfies a requirement nor trips a ban. A policy entry that
 * matches nothing in the program ends the check with a configuration error.
 */
#include "driver/policy.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>
#include <ranges>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "driver/records/standard_axioms.h"
#include "error/try.h"

namespace vorpa::driver {

namespace {

// Maps each worker violation kind to its own diagnostic code.
error::DiagnosticCode violation_code(ViolationKind kind) {
    switch (kind) {
        case ViolationKind::MalformedRecord:
            return error::DiagnosticCode::MalformedAssuranceRecord;
        case ViolationKind::DanglingReference:
            return error::DiagnosticCode::DanglingAssuranceReference;
        case ViolationKind::InvalidClaim:
            return error::DiagnosticCode::InvalidClaim;
        case ViolationKind::NotInStatement:
            return error::DiagnosticCode::ClaimNotInStatement;
        case ViolationKind::DuplicateId:
            return error::DiagnosticCode::DuplicateAssuranceId;
        case ViolationKind::FacilityMismatch:
            return error::DiagnosticCode::FacilityMismatch;
        case ViolationKind::AsyncInterface:
            return error::DiagnosticCode::AsyncInterface;
        case ViolationKind::LibraryVersion:
            return error::DiagnosticCode::AssuranceLibraryVersion;
        case ViolationKind::MetadataOnlyDependency:
            return error::DiagnosticCode::MetadataOnlyDependency;
    }
    // Reached only when `kind` holds a value outside the listed enumerators, such as one cast from
    // an unchecked integer; it falls back to the malformed-record code.
    return error::DiagnosticCode::MalformedAssuranceRecord;
}

// A claim whose evidence rests on sorry proves nothing: the policies look past it.
bool is_proved(const ClaimRecord& claim) {
    return !claim.evidence_trust.depends_on_sorry;
}

error::DriverError naming_nothing(std::string message) {
    return error::DriverError::InvalidConfiguration{std::move(message)};
}

// require-claims: the exports each entry selects that no proved claim is about.
error::Result<void> add_unclaimed_exports(const config::AssurancePolicy& policy,
                                          const Analysis& analysis,
                                          std::vector<error::CodedItem>& items) {
    // Subjects of every proved claim, pooled: one claim about several exports covers each of them.
    std::set<std::string, std::less<>> claimed;
    for (const ClaimRecord& claim : analysis.success.assurance.claims) {
        if (is_proved(claim)) claimed.insert(claim.subjects.begin(), claim.subjects.end());
    }
    const auto& exports = analysis.success.interface.exports;
    for (const std::string& entry : policy.require_claims) {
        // Records whether the entry matched any export, claimed or not, so that an entry naming
        // nothing can be told apart from one whose exports are all claimed.
        bool selected_any = false;
        for (const Export& exported : exports) {
            if (!selects_export(entry, exported.name)) continue;
            selected_any = true;
            if (claimed.contains(exported.name)) continue;
            items.push_back({fmt::format("the export {} has no proved claim (`require-claims` "
                                         "selects it with {}); state what it does with "
                                         "`@[vorpa_claim]` on a theorem about it",
                                         exported.name, entry),
                             error::DiagnosticCode::ExportWithoutClaim});
        }
        // The "." entry is exempt, so a program with no exports passes with "." alone. Any other
        // entry that selects nothing ends the whole check, even after items were added.
        if (!selected_any && entry != ".") {
            return std::unexpected(naming_nothing(fmt::format(
                "`require-claims` names {}, which selects no export of the program", entry)));
        }
    }
    return {};
}

// forbid-assumptions: proved claims assuming what is forbidden, and exports calling the
// operations of a forbidden facility or asking those of a forbidden async facility.
error::Result<void> add_forbidden_assumptions(const config::AssurancePolicy& policy,
                                              const Analysis& analysis,
                                              std::vector<error::CodedItem>& items) {
    const Assurance& assurance = analysis.success.assurance;
    // Maps each assumption name to its facility; a name that repeats keeps the facility of its
    // last record.
    std::map<std::string, std::string, std::less<>> facility_of;
    for (const AssumptionRecord& assumption : assurance.assumptions)
        facility_of.insert_or_assign(assumption.name, assumption.facility);
    std::set<std::string, std::less<>> facilities;
    for (const FacilityRecord& facility : assurance.facilities)
        facilities.insert(facility.name);
    for (const std::string& entry : policy.forbid_assumptions) {
        // Every entry is validated before any claim is examined: it must name an assumption or a
        // facility.
        if (!facility_of.contains(entry) && !facilities.contains(entry)) {
            return std::unexpected(naming_nothing(
                fmt::format("`forbid-assumptions` names {}, which is neither an assumption nor "
                            "a facility of the program",
                            entry)));
        }
    }
    for (const ClaimRecord& claim : assurance.claims) {
        if (!is_proved(claim)) continue;
        for (const std::string& assumed : claim.assumptions) {
            const auto known = facility_of.find(assumed);
            for (const std::string& entry : policy.forbid_assumptions) {
                // An entry forbids the assumption itself or, through facility_of, every assumption
                // of that facility. With assumption `net.get` in facility `Net`, the entries
                // `net.get` and `Net` both match it and push the same message, which
                // drop_repeated_items later collapses.
                if (assumed != entry && (known == facility_of.end() || known->second != entry))
                    continue;
                items.push_back({fmt::format("the claim {} assumes {}, which "
                                             "`forbid-assumptions` forbids",
                                             claim.evidence, assumed),
                                 error::DiagnosticCode::ForbiddenAssumption});
            }
        }
    }
    // A set of the entries, used for membership tests by facility name.
    const std::set<std::string, std::less<>> forbidden(policy.forbid_assumptions.begin(),
                                                       policy.forbid_assumptions.end());
    std::map<std::string, std::string, std::less<>> forbidden_operations;  // symbol → facility
    for (const OperationRecord& operation : assurance.operations) {
        // Only the operations of a forbidden facility are kept; an export is flagged once for each
        // of its extern dependencies that is one of these symbols.
        if (forbidden.contains(operation.facility))
            forbidden_operations.insert_or_assign(operation.symbol, operation.facility);
    }
    // An async facility has no operation records: an export needs it through the operation
    // type its async program asks the host to serve.
    std::map<std::string, std::string, std::less<>> forbidden_operation_types;  // → facility
    for (const FacilityRecord& facility : assurance.facilities) {
        const auto* async = std::get_if<FacilityKind::Async>(&facility.kind.kind);
        if (async && forbidden.contains(facility.name))
            forbidden_operation_types.insert_or_assign(async->op_type, facility.name);
    }
    for (const Export& exported : analysis.success.interface.exports) {
        for (const std::string& symbol : exported.trust.extern_dependencies) {
            const auto found = forbidden_operations.find(symbol);
            if (found == forbidden_operations.end()) continue;
            items.push_back({fmt::format("the export {} needs the facility {} (its operation "
                                         "`{}`), which `forbid-assumptions` forbids",
                                         exported.name, found->second, symbol),
                             error::DiagnosticCode::ForbiddenAssumption});
        }
        // Only an export whose result is an async program is checked against the forbidden
        // operation types, through the program's `op`.
        const auto* program = std::get_if<FacadeType::Async>(&exported.result.kind);
        if (!program) continue;
        const auto found = forbidden_operation_types.find(program->op);
        if (found == forbidden_operation_types.end()) continue;
        items.push_back({fmt::format("the export {} needs the async facility {} (its operation "
                                     "type `{}`), which `forbid-assumptions` forbids",
                                     exported.name, found->second, program->op),
                         error::DiagnosticCode::ForbiddenAssumption});
    }
    return {};
}

// Overlapping entries (an assumption and its facility, a name given twice) find the same
// thing more than once; each finding is reported once, where it was first found.
void drop_repeated_items(std::vector<error::CodedItem>& items, std::size_t first) {
    // Keyed by message and code together, so equal text under different codes is kept.
    std::set<std::pair<std::string, error::DiagnosticCode>> seen;
    const auto repeated = [&seen](const error::CodedItem& item) {
        return !seen.emplace(item.message, item.code).second;
    };
    // remove_if over the tail keeps the first of each repeat, in order. Items before `first` are
    // neither checked nor entered into `seen`, so no worker violation is ever dropped, and a later
    // item equal to one of them is kept.
    const auto dropped = std::ranges::remove_if(items | std::views::drop(first), repeated);
    // The drop view's iterators are the vector's own, so the returned subrange can be erased
    // directly.
    items.erase(dropped.begin(), dropped.end());
}

}  // namespace

std::vector<error::CodedItem> assurance_violation_items(const Analysis& analysis) {
    std::vector<error::CodedItem> items;
    for (const AssuranceViolation& violation : analysis.success.assurance.violations) {
        std::string text = violation.declaration
                               ? fmt::format("{}\n  Lean declaration: {}", violation.message,
                                             *violation.declaration)
                               : violation.message;
        items.push_back({std::move(text), violation_code(violation.kind)});
    }
    return items;
}

error::Result<void> check_trust_settings(const config::LeanOptions& settings,
                                         const Analysis& analysis) {
    std::vector<std::string> texts;
    // Claims are walked only for the two settings that apply to them; deny_unsafe looks at exports
    // alone.
    if (settings.deny_sorry || settings.deny_axioms) {
        for (const ClaimRecord& claim : analysis.success.assurance.claims) {
            if (settings.deny_sorry && claim.evidence_trust.depends_on_sorry)
                texts.push_back(
                    fmt::format("the claim {} depends on `sorry` (deny_sorry)", claim.evidence));
            // An empty result means that every axiom of the evidence is standard and there is
            // nothing to report.
            const auto axioms = non_standard_axioms(claim.evidence_trust.axioms);
            if (settings.deny_axioms && !axioms.empty())
                texts.push_back(
                    fmt::format("the claim {} depends on non-standard axioms {} (deny_axioms)",
                                claim.evidence, fmt::join(axioms, ", ")));
        }
    }
    for (const Export& exported : analysis.success.interface.exports) {
        const Trust& trust = exported.trust;
        if (settings.deny_sorry && trust.depends_on_sorry)
            texts.push_back(fmt::format("{} depends on `sorry` (deny_sorry)", exported.name));
        const auto axioms = non_standard_axioms(trust.axioms);
        if (settings.deny_axioms && !axioms.empty())
            texts.push_back(fmt::format("{} depends on non-standard axioms {} (deny_axioms)",
                                        exported.name, fmt::join(axioms, ", ")));
        if (settings.deny_unsafe && !trust.unsafe_dependencies.empty())
            texts.push_back(fmt::format("{} depends on unsafe definitions {} (deny_unsafe)",
                                        exported.name, fmt::join(trust.unsafe_dependencies, ", ")));
    }
    // Every finding is collected first, so one error lists all of them, claims before exports.
    if (texts.empty()) return {};
    return std::unexpected(error::DriverError::TrustPolicy{std::move(texts)});
}

error::Result<void> check_assurance_policy(const config::AssurancePolicy& policy,
                                           const Analysis& analysis) {
    std::vector<error::CodedItem> items = assurance_violation_items(analysis);
    // The index where the policy's own findings begin; drop_repeated_items leaves everything
    // before it alone.
    const std::size_t worker_items = items.size();
    // require-claims runs first, so its configuration error preempts any from forbid-assumptions.
    VORPA_TRY(add_unclaimed_exports(policy, analysis, items));
    VORPA_TRY(add_forbidden_assumptions(policy, analysis, items));
    drop_repeated_items(items, worker_items);
    if (items.empty()) return {};
    return std::unexpected(error::DriverError::Coded(std::move(items)));
}

bool selects_export(std::string_view entry, std::string_view export_name) {
    // The name must match exactly, or the entry must be "."; failing that, the entry must be a
    // whole dotted prefix. For entry "A.B", "A.B.c" has '.' at index 3 and matches, while "A.Bc"
    // has 'c' there and does not. The size test keeps that index in range.
    if (entry == "." || export_name == entry) return true;
    return export_name.size() > entry.size() && export_name.starts_with(entry) &&
           export_name[entry.size()] == '.';
}

}  // namespace vorpa::driver
