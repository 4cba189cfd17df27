#pragma once

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/core/assurance/document.h"
#include "codegen/core/assurance/fingerprints.h"
#include "driver/records/assurance.h"
#include "driver/records/interface.h"
#include "error/codegen_error.h"

// The conversions from the worker's assurance records and exports to the document's records.
// They copy what the worker wrote, fingerprint each record and derive a few members; they
// never reorder the worker's lists.

namespace vorpa::codegen::assurance {

// What every fingerprint needs.
struct FingerprintContext {
    const DefinitionDigests& digests;
    std::string_view lean_version;
};

// The lookups that the builder makes from the worker's records before converting them.
// Keys compare byte for byte.
using NameMap = std::map<std::string, std::string, std::less<>>;
using NameSetMap = std::map<std::string, std::vector<std::string>, std::less<>>;

// A facility's name to the names of the assumptions made of it, sorted, each once.
NameSetMap assumptions_by_facility(std::span<const driver::AssumptionRecord> assumptions);
// Every operation record's symbol, reachable or not, to its facility; the later record of
// two under one symbol wins.
NameMap facility_by_symbol(std::span<const driver::OperationRecord> operations);
// Every async facility's operation type to the facility; the later of two wins.
NameMap facility_by_operation_type(std::span<const driver::FacilityRecord> facilities);

// The document's source for a declaration's source; the package's origin is not kept.
std::optional<Source> source_from_origin(const std::optional<driver::DeclSource>& source);

// One conversion serves both: the two records have the same shape.
std::expected<Specification, error::CodegenError> specification_or_assumption_from_record(
    const driver::SpecRecord& record, const FingerprintContext& context);
std::expected<Assumption, error::CodegenError> specification_or_assumption_from_record(
    const driver::AssumptionRecord& record, const FingerprintContext& context);
std::expected<Claim, error::CodegenError> claim_from_record(const driver::ClaimRecord& record,
                                                            const FingerprintContext& context);

// The operation of an extern facility that `record` stands for, or none when the record
// belongs to another facility or its code is not part of the program.
std::expected<std::optional<Operation>, error::CodegenError> facility_operation(
    const driver::OperationRecord& record, const driver::FacilityRecord& facility,
    const FingerprintContext& context);

// An error of an operation's fingerprint comes before one of the facility's own.
std::expected<Facility, error::CodegenError> facility_from_record(
    const driver::FacilityRecord& record, std::span<const driver::OperationRecord> operations,
    const NameSetMap& assumptions_by_facility, const FingerprintContext& context);

ExportSummary export_summary_from_export(const driver::Export& exported,
                                         std::span<const Claim> claims,
                                         std::span<const driver::RoleRecord> roles,
                                         const NameMap& facility_by_symbol,
                                         const NameMap& facility_by_operation_type);

}  // namespace vorpa::codegen::assurance
