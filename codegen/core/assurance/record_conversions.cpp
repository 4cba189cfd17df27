/*
 * Converts the worker's assurance records and exports into the document's records. The three
 * lookup builders each scan a whole record list once, and their maps are then passed to
 * facility_from_record and export_summary_from_export. Every fingerprinted record goes through
 * fingerprint_of, and VORPA_TRY_ASSIGN returns the first fingerprint error at once, so no partly
 * built record escapes.
 */
#include "codegen/core/assurance/record_conversions.h"
#include "error/try.h"

#include <algorithm>
#include <set>

namespace vorpa::codegen::assurance {

namespace {

// Accepts any record that has fingerprint_material and dependencies members, and pairs them with
// the context's digests and Lean version.
std::expected<std::string, error::CodegenError> fingerprint_of(const auto& record,
                                                               const FingerprintContext& context) {
    return record_fingerprint(record.fingerprint_material, record.dependencies, context.digests,
                              context.lean_version);
}

// Specifications and assumptions differ only in the name of their second text.
template <class Document, class Record>
std::expected<Document, error::CodegenError> declaration_from_record(
    const Record& record, std::string second, const FingerprintContext& context) {
    VORPA_TRY_ASSIGN(fingerprint, fingerprint_of(record, context));
    // The members are given by position: name, second text, statement, definition, package,
    // fingerprint, source. This order must match the member order of both Specification and
    // Assumption.
    return Document{record.name,
                    std::move(second),
                    record.statement,
                    record.definition,
                    record.origin.package,
                    std::move(fingerprint),
                    source_from_origin(record.origin.source)};
}

// A std::set is already sorted and holds each name once, so copying it keeps that order. The copy
// also turns the views into owned strings, which matters because they point into claims and maps
// that the summary does not own.
std::vector<std::string> sorted_unique(std::set<std::string_view> names) {
    return {names.begin(), names.end()};
}

}  // namespace

// Names are gathered per facility in record order and only then sorted and deduplicated, so the
// names b, a, b under one facility become a, b.
NameSetMap assumptions_by_facility(std::span<const driver::AssumptionRecord> assumptions) {
    NameSetMap map;
    for (const driver::AssumptionRecord& assumption : assumptions)
        map[assumption.facility].push_back(assumption.name);
    for (auto& [facility, names] : map) {
        std::ranges::sort(names);
        // ranges::unique only moves the repeats to the tail; the erase is what removes them.
        const auto repeated = std::ranges::unique(names);
        names.erase(repeated.begin(), repeated.end());
    }
    return map;
}

NameMap facility_by_symbol(std::span<const driver::OperationRecord> operations) {
    NameMap map;
    // insert_or_assign lets a later record overwrite an earlier one; insert would keep the first.
    for (const driver::OperationRecord& operation : operations)
        map.insert_or_assign(operation.symbol, operation.facility);
    return map;
}

NameMap facility_by_operation_type(std::span<const driver::FacilityRecord> facilities) {
    NameMap map;
    for (const driver::FacilityRecord& facility : facilities) {
        // Only async facilities carry an operation type, so extern facilities add no entry.
        if (const auto* async = std::get_if<driver::FacilityKind::Async>(&facility.kind.kind))
            map.insert_or_assign(async->op_type, facility.name);
    }
    return map;
}

std::optional<Source> source_from_origin(const std::optional<driver::DeclSource>& source) {
    if (!source) return std::nullopt;
    Source converted{source->location.package, source->location.path, std::nullopt, std::nullopt};
    // Without a range, start and end stay empty, but the Source still names its package and path.
    if (source->range) {
        converted.start = source->range->start;
        converted.end = source->range->end;
    }
    return converted;
}

std::expected<Specification, error::CodegenError> specification_or_assumption_from_record(
    const driver::SpecRecord& record, const FingerprintContext& context) {
    // For a specification, its kind fills the second text; for an assumption, its facility does.
    return declaration_from_record<Specification>(record, record.kind, context);
}

std::expected<Assumption, error::CodegenError> specification_or_assumption_from_record(
    const driver::AssumptionRecord& record, const FingerprintContext& context) {
    return declaration_from_record<Assumption>(record, record.facility, context);
}

std::expected<Claim, error::CodegenError> claim_from_record(const driver::ClaimRecord& record,
                                                            const FingerprintContext& context) {
    VORPA_TRY_ASSIGN(fingerprint, fingerprint_of(record, context));
    return Claim{
        .name = record.evidence,
        .relation = record.relation,
        .subjects = record.subjects,
        .specifications = record.specs,
        .statement = record.statement,
        .status =
            record.evidence_trust.depends_on_sorry ? ClaimStatus::Incomplete : ClaimStatus::Proved,
        .evidence_trust = record.evidence_trust,
        .assumptions = record.assumptions,
        .package = record.origin.package,
        .fingerprint = std::move(fingerprint),
        .source = source_from_origin(record.origin.source),
    };
}

std::expected<std::optional<Operation>, error::CodegenError> facility_operation(
    const driver::OperationRecord& record, const driver::FacilityRecord& facility,
    const FingerprintContext& context) {
    // Both tests run before fingerprinting, so records of other facilities and unreachable ones
    // never need a digest and cannot fail.
    if (record.facility != facility.name || !record.reachable) return std::nullopt;
    VORPA_TRY_ASSIGN(fingerprint, fingerprint_of(record, context));
    return Operation{record.name, record.symbol, std::move(fingerprint)};
}

std::expected<Facility, error::CodegenError> facility_from_record(
    const driver::FacilityRecord& record, std::span<const driver::OperationRecord> operations,
    const NameSetMap& assumptions_by_facility, const FingerprintContext& context) {
    Facility facility;
    facility.name = record.name;
    facility.id = record.id;
    // Async facilities list their operations by name only, with no symbol or fingerprint. Extern
    // facilities build theirs from the operation records, in the given order.
    if (const auto* async = std::get_if<driver::FacilityKind::Async>(&record.kind.kind)) {
        facility.form = FacilityForm::Async;
        facility.op_type = async->op_type;
        for (const std::string& name : async->operations)
            facility.operations.push_back({name, std::nullopt, std::nullopt});
    } else {
        facility.form = FacilityForm::Extern;
        for (const driver::OperationRecord& operation : operations) {
            // The first failing operation ends the conversion before the facility's own
            // fingerprint is computed.
            VORPA_TRY_ASSIGN(converted, facility_operation(operation, record, context));
            if (converted) facility.operations.push_back(*std::move(converted));
        }
    }
    // A facility that no assumption names keeps an empty assumption list.
    if (const auto found = assumptions_by_facility.find(record.name);
        found != assumptions_by_facility.end()) {
        facility.assumptions = found->second;
    }
    facility.package = record.origin.package;
    VORPA_TRY_ASSIGN(fingerprint, fingerprint_of(record, context));
    facility.fingerprint = std::move(fingerprint);
    facility.source = source_from_origin(record.origin.source);
    return facility;
}

ExportSummary export_summary_from_export(const driver::Export& exported,
                                         std::span<const Claim> claims,
                                         std::span<const driver::RoleRecord> roles,
                                         const NameMap& facility_by_symbol,
                                         const NameMap& facility_by_operation_type) {
    // async is non-null only for an export whose result is async. Its op type links the export to
    // a facility through facility_by_operation_type.
    const auto* async = std::get_if<driver::FacadeType::Async>(&exported.result.kind);
    ExportSummary summary;
    summary.name = exported.name;
    summary.module = exported.module;
    summary.async = async != nullptr;
    summary.trust = exported.trust;

    std::set<std::string_view> assumptions;
    for (const Claim& claim : claims) {
        // Claims match on an exact subject name. Their assumptions are merged, so claims with b, a
        // and with a, c give a, b, c.
        if (std::ranges::find(claim.subjects, exported.name) == claim.subjects.end()) continue;
        summary.claims.push_back(claim.name);
        assumptions.insert(claim.assumptions.begin(), claim.assumptions.end());
    }
    summary.assumptions = sorted_unique(std::move(assumptions));

    std::set<std::string_view> facilities;
    for (const std::string& symbol : exported.trust.extern_dependencies) {
        // Extern dependencies whose symbol has no operation record add no facility.
        if (const auto found = facility_by_symbol.find(symbol); found != facility_by_symbol.end())
            facilities.insert(found->second);
    }
    if (async) {
        if (const auto found = facility_by_operation_type.find(async->op);
            found != facility_by_operation_type.end()) {
            facilities.insert(found->second);
        }
    }
    summary.facilities = sorted_unique(std::move(facilities));

    // Roles follow the order of the role records, one entry per matching record, and are not
    // deduplicated.
    for (const driver::RoleRecord& role : roles) {
        if (role.name == exported.name) summary.roles.push_back(role.role);
    }
    summary.source = source_from_origin(exported.source);
    return summary;
}

}  // namespace vorpa::codegen::assurance
