/*
 * Binds each assurance record type to a constant CBOR schema and defines its reader. Each reader
 * decodes one value by passing that schema to cbor::read_record, or to cbor::read_enum for the two
 * enumerations FacilityKind and ViolationKind. A record schema pairs a name text, the same text as
 * the struct's kMessageName, with one named field per member. Assurance lists every other record
 * list as a field, so one Assurance::read_cbor call reads a whole report. The schemas sit in an
 * anonymous namespace, so other code reaches them only through these readers.
 */
#include "driver/records/assurance.h"

namespace vorpa::driver {
namespace {

using cbor::field;
using cbor::record_schema;

// Every record schema here lists each member of its struct once, in declaration order, under the
// member's own name; a member added to a struct needs a field here to be read.
constexpr auto kAssuranceLibrary = record_schema<AssuranceLibrary>(
    "struct AssuranceLibrary", field<&AssuranceLibrary::package>("package"),
    field<&AssuranceLibrary::schema_version>("schema_version"));

// RecordOrigin is the origin field of the spec, claim, facility, operation, assumption and role
// records.
constexpr auto kRecordOrigin = record_schema<RecordOrigin>(
    "struct RecordOrigin", field<&RecordOrigin::module>("module"),
    field<&RecordOrigin::package>("package"), field<&RecordOrigin::source>("source"));

constexpr auto kSpecRecord = record_schema<SpecRecord>(
    "struct SpecRecord", field<&SpecRecord::name>("name"), field<&SpecRecord::kind>("kind"),
    field<&SpecRecord::statement>("statement"), field<&SpecRecord::definition>("definition"),
    field<&SpecRecord::origin>("origin"),
    field<&SpecRecord::fingerprint_material>("fingerprint_material"),
    field<&SpecRecord::dependencies>("dependencies"));

// EvidenceTrust is read only as the evidence_trust field of ClaimRecord.
constexpr auto kEvidenceTrust =
    record_schema<EvidenceTrust>("struct EvidenceTrust", field<&EvidenceTrust::axioms>("axioms"),
                                 field<&EvidenceTrust::depends_on_sorry>("depends_on_sorry"));

// subjects, specs and assumptions are name strings, not nested records, so this schema reads them
// as text and resolves none of them against the other lists.
constexpr auto kClaimRecord = record_schema<ClaimRecord>(
    "struct ClaimRecord", field<&ClaimRecord::evidence>("evidence"),
    field<&ClaimRecord::relation>("relation"), field<&ClaimRecord::subjects>("subjects"),
    field<&ClaimRecord::specs>("specs"), field<&ClaimRecord::statement>("statement"),
    field<&ClaimRecord::assumptions>("assumptions"),
    field<&ClaimRecord::evidence_trust>("evidence_trust"), field<&ClaimRecord::origin>("origin"),
    field<&ClaimRecord::fingerprint_material>("fingerprint_material"),
    field<&ClaimRecord::dependencies>("dependencies"));

// FacilityKind::Async has no read_cbor of its own; it is read only as the payload of
// kFacilityKind's async variant.
constexpr auto kAsyncFacility = record_schema<FacilityKind::Async>(
    "struct variant FacilityKind::Async", field<&FacilityKind::Async::op_type>("op_type"),
    field<&FacilityKind::Async::operations>("operations"));

// The wire name selects the alternative of kind: "extern" carries no payload and stores Extern,
// while "async" reads the kAsyncFacility record into Async.
constexpr auto kFacilityKind = cbor::enum_schema<FacilityKind>(
    cbor::unit_variant<FacilityKind, FacilityKind::Extern>("extern"),
    cbor::record_variant<FacilityKind, kAsyncFacility>("async"));

constexpr auto kFacilityRecord = record_schema<FacilityRecord>(
    "struct FacilityRecord", field<&FacilityRecord::name>("name"), field<&FacilityRecord::id>("id"),
    field<&FacilityRecord::kind>("kind"), field<&FacilityRecord::origin>("origin"),
    field<&FacilityRecord::fingerprint_material>("fingerprint_material"),
    field<&FacilityRecord::dependencies>("dependencies"));

// facility names its facility as a string; this reader does not check that such a facility record
// exists.
constexpr auto kOperationRecord = record_schema<OperationRecord>(
    "struct OperationRecord", field<&OperationRecord::name>("name"),
    field<&OperationRecord::facility>("facility"), field<&OperationRecord::symbol>("symbol"),
    field<&OperationRecord::reachable>("reachable"), field<&OperationRecord::origin>("origin"),
    field<&OperationRecord::fingerprint_material>("fingerprint_material"),
    field<&OperationRecord::dependencies>("dependencies"));

constexpr auto kAssumptionRecord = record_schema<AssumptionRecord>(
    "struct AssumptionRecord", field<&AssumptionRecord::name>("name"),
    field<&AssumptionRecord::facility>("facility"),
    field<&AssumptionRecord::statement>("statement"),
    field<&AssumptionRecord::definition>("definition"), field<&AssumptionRecord::origin>("origin"),
    field<&AssumptionRecord::fingerprint_material>("fingerprint_material"),
    field<&AssumptionRecord::dependencies>("dependencies"));

// Unlike the spec, claim, facility, operation and assumption records, roles carry no
// fingerprint_material or dependencies field.
constexpr auto kRoleRecord = record_schema<RoleRecord>(
    "struct RoleRecord", field<&RoleRecord::name>("name"), field<&RoleRecord::role>("role"),
    field<&RoleRecord::exported>("exported"), field<&RoleRecord::origin>("origin"));

constexpr auto kDefinitionRecord = record_schema<DefinitionRecord>(
    "struct DefinitionRecord", field<&DefinitionRecord::name>("name"),
    field<&DefinitionRecord::material>("material"),
    field<&DefinitionRecord::dependencies>("dependencies"));

// Nine unit variants, one for each ViolationKind value in declaration order, each named by the
// snake_case form of its enumerator, so "duplicate_id" reads as ViolationKind::DuplicateId.
constexpr auto kViolationKind = cbor::enum_schema<ViolationKind>(
    cbor::unit_variant<ViolationKind::MalformedRecord>("malformed_record"),
    cbor::unit_variant<ViolationKind::DanglingReference>("dangling_reference"),
    cbor::unit_variant<ViolationKind::InvalidClaim>("invalid_claim"),
    cbor::unit_variant<ViolationKind::NotInStatement>("not_in_statement"),
    cbor::unit_variant<ViolationKind::DuplicateId>("duplicate_id"),
    cbor::unit_variant<ViolationKind::FacilityMismatch>("facility_mismatch"),
    cbor::unit_variant<ViolationKind::AsyncInterface>("async_interface"),
    cbor::unit_variant<ViolationKind::LibraryVersion>("library_version"),
    cbor::unit_variant<ViolationKind::MetadataOnlyDependency>("metadata_only_dependency"));

// kind is read through the Schema<ViolationKind> specialization, which calls read_violation_kind
// and so decodes with kViolationKind.
constexpr auto kAssuranceViolation = record_schema<AssuranceViolation>(
    "struct AssuranceViolation", field<&AssuranceViolation::kind>("kind"),
    field<&AssuranceViolation::declaration>("declaration"),
    field<&AssuranceViolation::message>("message"));

// library comes first as an optional member, followed by the eight record lists in the struct's
// order, violations last.
constexpr auto kAssurance = record_schema<Assurance>(
    "struct Assurance", field<&Assurance::library>("library"), field<&Assurance::specs>("specs"),
    field<&Assurance::claims>("claims"), field<&Assurance::facilities>("facilities"),
    field<&Assurance::operations>("operations"), field<&Assurance::assumptions>("assumptions"),
    field<&Assurance::roles>("roles"), field<&Assurance::definitions>("definitions"),
    field<&Assurance::violations>("violations"));

}  // namespace

// Each reader here passes on, unchanged, the bool that read_record or read_enum returns.
bool AssuranceLibrary::read_cbor(cbor::Decoder& decoder, AssuranceLibrary& out) {
    return cbor::read_record<kAssuranceLibrary>(decoder, out);
}

bool RecordOrigin::read_cbor(cbor::Decoder& decoder, RecordOrigin& out) {
    return cbor::read_record<kRecordOrigin>(decoder, out);
}

bool SpecRecord::read_cbor(cbor::Decoder& decoder, SpecRecord& out) {
    return cbor::read_record<kSpecRecord>(decoder, out);
}

bool EvidenceTrust::read_cbor(cbor::Decoder& decoder, EvidenceTrust& out) {
    return cbor::read_record<kEvidenceTrust>(decoder, out);
}

bool ClaimRecord::read_cbor(cbor::Decoder& decoder, ClaimRecord& out) {
    return cbor::read_record<kClaimRecord>(decoder, out);
}

bool FacilityKind::read_cbor(cbor::Decoder& decoder, FacilityKind& out) {
    return cbor::read_enum<kFacilityKind>(decoder, out);
}

bool FacilityRecord::read_cbor(cbor::Decoder& decoder, FacilityRecord& out) {
    return cbor::read_record<kFacilityRecord>(decoder, out);
}

bool OperationRecord::read_cbor(cbor::Decoder& decoder, OperationRecord& out) {
    return cbor::read_record<kOperationRecord>(decoder, out);
}

bool AssumptionRecord::read_cbor(cbor::Decoder& decoder, AssumptionRecord& out) {
    return cbor::read_record<kAssumptionRecord>(decoder, out);
}

bool RoleRecord::read_cbor(cbor::Decoder& decoder, RoleRecord& out) {
    return cbor::read_record<kRoleRecord>(decoder, out);
}

bool DefinitionRecord::read_cbor(cbor::Decoder& decoder, DefinitionRecord& out) {
    return cbor::read_record<kDefinitionRecord>(decoder, out);
}

// ViolationKind is an enum class, which cannot have a static member, so its reader is this free
// function; the Schema specialization in the header calls it.
bool read_violation_kind(cbor::Decoder& decoder, ViolationKind& out) {
    return cbor::read_enum<kViolationKind>(decoder, out);
}

bool AssuranceViolation::read_cbor(cbor::Decoder& decoder, AssuranceViolation& out) {
    return cbor::read_record<kAssuranceViolation>(decoder, out);
}

bool Assurance::read_cbor(cbor::Decoder& decoder, Assurance& out) {
    return cbor::read_record<kAssurance>(decoder, out);
}

}  // namespace vorpa::driver
