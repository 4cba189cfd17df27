/*
 * Builds the assurance document of one analysis from the worker's records, converting them in a
 * fixed order: component digests, specifications, facilities, assumptions, claims, roles and then
 * export summaries. Every conversion shares one FingerprintContext made from the digests and the
 * Lean version. The first failing step ends the build with its error. Claims are converted before
 * the exports because each export summary is built from the converted claims.
 */
#include "codegen/core/assurance/builder.h"

#include <algorithm>
#include <vector>

#include "codegen/core/assurance/fingerprints.h"
#include "codegen/core/assurance/record_conversions.h"
#include "driver/versions.h"
#include "error/try.h"
#include "vorpa/build_constants.h"

namespace vorpa::codegen::assurance {

namespace {

// Converts every record in order; the first failure drops what was converted so far.
template <class Record, class Convert>
auto convert_all(const std::vector<Record>& records, Convert&& convert)
    -> std::expected<std::vector<typename decltype(convert(records.front()))::value_type>,
                     error::CodegenError> {
    // The element type is the value type of the converter's result; `records.front()` appears only
    // inside decltype, where it is not evaluated, so an empty list is fine.
    std::vector<typename decltype(convert(records.front()))::value_type> converted;
    converted.reserve(records.size());
    for (const Record& record : records) {
        // On a failed conversion the error leaves the function and what was converted is
        // discarded.
        VORPA_TRY_ASSIGN(one, convert(record));
        converted.push_back(std::move(one));
    }
    return converted;
}

}  // namespace

std::expected<AssuranceDocument, error::CodegenError> build_assurance_document(
    const driver::Success& success, const driver::WorkerToolchain& toolchain,
    std::string_view program) {
    const driver::Assurance& assurance = success.assurance;

    // Digests come first because every fingerprint below is computed through the context made from
    // them.
    VORPA_TRY_ASSIGN(digests, component_digests(assurance.definitions, toolchain.lean_version));
    const FingerprintContext context{digests, toolchain.lean_version};

    // Specifications and assumptions go through the same converter.
    auto specifications = convert_all(assurance.specs, [&](const driver::SpecRecord& record) {
        return specification_or_assumption_from_record(record, context);
    });
    if (!specifications) return std::unexpected(std::move(specifications.error()));

    // The assumption names of each facility come from the raw assumption records, before they are
    // converted, and are given to every facility conversion.
    const NameSetMap assumptions_of = assumptions_by_facility(assurance.assumptions);
    auto facilities = convert_all(assurance.facilities, [&](const driver::FacilityRecord& record) {
        return facility_from_record(record, assurance.operations, assumptions_of, context);
    });
    if (!facilities) return std::unexpected(std::move(facilities.error()));

    auto assumptions =
        convert_all(assurance.assumptions, [&](const driver::AssumptionRecord& record) {
            return specification_or_assumption_from_record(record, context);
        });
    if (!assumptions) return std::unexpected(std::move(assumptions.error()));

    auto claims = convert_all(assurance.claims, [&](const driver::ClaimRecord& record) {
        return claim_from_record(record, context);
    });
    if (!claims) return std::unexpected(std::move(claims.error()));

    // Roles are copied field by field; this step cannot fail.
    std::vector<Role> roles;
    roles.reserve(assurance.roles.size());
    for (const driver::RoleRecord& role : assurance.roles)
        roles.push_back({role.name, role.role, role.exported});

    // Both lookups are built once and shared by all export summaries.
    const NameMap by_symbol = facility_by_symbol(assurance.operations);
    const NameMap by_operation_type = facility_by_operation_type(assurance.facilities);
    std::vector<ExportSummary> exports;
    exports.reserve(success.interface.exports.size());
    for (const driver::Export& exported : success.interface.exports) {
        exports.push_back(export_summary_from_export(exported, *claims, assurance.roles, by_symbol,
                                                     by_operation_type));
    }
    // The stable sort orders exports by name, and exports of equal name keep the interface's
    // order, so the same analysis always gives the same order.
    std::ranges::stable_sort(exports, {}, &ExportSummary::name);

    std::optional<Library> library;
    // The library appears only when the worker reported one.
    if (assurance.library)
        library = Library{assurance.library->package, assurance.library->schema_version};
    return AssuranceDocument{
        .schema_version = kDocumentSchemaVersion,
        .program = std::string(program),
        .provenance = {.lean_version = toolchain.lean_version,
                       .lean_githash = toolchain.lean_githash,
                       .vorpa_version = std::string(kVersion),
                       .bir_version = toolchain.bir_version,
                       .runtime_abi = driver::kRuntimeAbiVersion},
        .library = std::move(library),
        .specifications = *std::move(specifications),
        .facilities = *std::move(facilities),
        .assumptions = *std::move(assumptions),
        .claims = *std::move(claims),
        .roles = std::move(roles),
        .exports = std::move(exports),
    };
}

}  // namespace vorpa::codegen::assurance
