#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "driver/records/source.h"

// The assurance records that a project registers with vorpa's Lean library, as the worker
// reports them: specifications, claims, facilities with their operations, assumptions and
// roles, the workspace definitions they use (for fingerprints), and the violations the worker
// found. Names are Lean names in their printed form, compared as exact texts; lists keep the
// worker's order. The readers check shapes only, never references between records.

namespace vorpa::driver {

// Where vorpa's Lean library is.
struct AssuranceLibrary {
    std::string package;
    std::uint32_t schema_version = 0;  // the record format the library writes

    bool operator==(const AssuranceLibrary&) const = default;
    static constexpr std::string_view kMessageName = "struct AssuranceLibrary";
    static bool read_cbor(cbor::Decoder& decoder, AssuranceLibrary& out);
};

// Where a record's declaration is; package and source are absent when its module has no
// known location.
struct RecordOrigin {
    std::string module;
    std::optional<std::string> package;
    std::optional<DeclSource> source;

    bool operator==(const RecordOrigin&) const = default;
    static constexpr std::string_view kMessageName = "struct RecordOrigin";
    static bool read_cbor(cbor::Decoder& decoder, RecordOrigin& out);
};

// Fingerprint material is the worker's canonical text of what a record means; the tool
// hashes it with the digests of the record's dependencies and never looks inside.

struct SpecRecord {
    std::string name;
    std::string kind;  // "vorpa.relation", ... or a kind of another namespace
    std::string statement;
    std::optional<std::string> definition;  // the value, when the declaration is a definition
    RecordOrigin origin;
    std::string fingerprint_material;
    std::vector<std::string> dependencies;

    bool operator==(const SpecRecord&) const = default;
    static constexpr std::string_view kMessageName = "struct SpecRecord";
    static bool read_cbor(cbor::Decoder& decoder, SpecRecord& out);
};

// What a claim's evidence rests on: proved when it does not depend on sorry.
struct EvidenceTrust {
    std::vector<std::string> axioms;  // without sorryAx
    bool depends_on_sorry = false;

    bool operator==(const EvidenceTrust&) const = default;
    static constexpr std::string_view kMessageName = "struct EvidenceTrust";
    static bool read_cbor(cbor::Decoder& decoder, EvidenceTrust& out);
};

struct ClaimRecord {
    std::string evidence;  // the theorem; the claim's identity
    std::string relation;
    std::vector<std::string> subjects;
    std::vector<std::string> specs;
    std::string statement;
    std::vector<std::string> assumptions;
    EvidenceTrust evidence_trust;
    RecordOrigin origin;
    std::string fingerprint_material;
    std::vector<std::string> dependencies;

    bool operator==(const ClaimRecord&) const = default;
    static constexpr std::string_view kMessageName = "struct ClaimRecord";
    static bool read_cbor(cbor::Decoder& decoder, ClaimRecord& out);
};

// How the host serves a facility.
struct FacilityKind {
    // Through extern declarations, each described by an OperationRecord.
    struct Extern {
        bool operator==(const Extern&) const = default;
    };
    // Through the async interface over the inductive type `op_type`, whose constructors
    // `operations` are its operations.
    struct Async {
        std::string op_type;
        std::vector<std::string> operations;
        bool operator==(const Async&) const = default;
    };
    std::variant<Extern, Async> kind;

    bool operator==(const FacilityKind&) const = default;
    static constexpr std::string_view kMessageName = "enum FacilityKind";
    static bool read_cbor(cbor::Decoder& decoder, FacilityKind& out);
};

struct FacilityRecord {
    std::string name;
    std::string id;
    FacilityKind kind;
    RecordOrigin origin;
    std::string fingerprint_material;
    std::vector<std::string> dependencies;

    bool operator==(const FacilityRecord&) const = default;
    static constexpr std::string_view kMessageName = "struct FacilityRecord";
    static bool read_cbor(cbor::Decoder& decoder, FacilityRecord& out);
};

// An extern declaration through which the program calls an extern facility.
struct OperationRecord {
    std::string name;
    std::string facility;
    std::string symbol;      // the C symbol of its entry for C
    bool reachable = false;  // its compiled code is part of the program
    RecordOrigin origin;
    std::string fingerprint_material;
    std::vector<std::string> dependencies;

    bool operator==(const OperationRecord&) const = default;
    static constexpr std::string_view kMessageName = "struct OperationRecord";
    static bool read_cbor(cbor::Decoder& decoder, OperationRecord& out);
};

// A proposition about a facility that claims take as a hypothesis without proof.
struct AssumptionRecord {
    std::string name;
    std::string facility;
    std::string statement;
    std::optional<std::string> definition;
    RecordOrigin origin;
    std::string fingerprint_material;
    std::vector<std::string> dependencies;

    bool operator==(const AssumptionRecord&) const = default;
    static constexpr std::string_view kMessageName = "struct AssumptionRecord";
    static bool read_cbor(cbor::Decoder& decoder, AssumptionRecord& out);
};

struct RoleRecord {
    std::string name;
    std::string role;  // "vorpa.implementation", ... or a role of another namespace
    bool exported = false;
    RecordOrigin origin;

    bool operator==(const RoleRecord&) const = default;
    static constexpr std::string_view kMessageName = "struct RoleRecord";
    static bool read_cbor(cbor::Decoder& decoder, RoleRecord& out);
};

// A workspace constant that the records use, with its canonical text.
struct DefinitionRecord {
    std::string name;
    std::string material;
    std::vector<std::string> dependencies;

    bool operator==(const DefinitionRecord&) const = default;
    static constexpr std::string_view kMessageName = "struct DefinitionRecord";
    static bool read_cbor(cbor::Decoder& decoder, DefinitionRecord& out);
};

// What is wrong; each kind is reported under a diagnostic code of its own, in this order.
enum class ViolationKind : std::uint8_t {
    MalformedRecord,
    DanglingReference,
    InvalidClaim,
    NotInStatement,
    DuplicateId,
    FacilityMismatch,
    AsyncInterface,
    LibraryVersion,
    MetadataOnlyDependency,
};

bool read_violation_kind(cbor::Decoder& decoder, ViolationKind& out);

struct AssuranceViolation {
    ViolationKind kind = ViolationKind::MalformedRecord;
    std::optional<std::string> declaration;
    std::string message;

    bool operator==(const AssuranceViolation&) const = default;
    static constexpr std::string_view kMessageName = "struct AssuranceViolation";
    static bool read_cbor(cbor::Decoder& decoder, AssuranceViolation& out);
};

// Without vorpa's Lean library, `library` is absent and every list but `violations` empty.
struct Assurance {
    std::optional<AssuranceLibrary> library;
    std::vector<SpecRecord> specs;
    std::vector<ClaimRecord> claims;
    std::vector<FacilityRecord> facilities;
    std::vector<OperationRecord> operations;
    std::vector<AssumptionRecord> assumptions;
    std::vector<RoleRecord> roles;
    std::vector<DefinitionRecord> definitions;
    std::vector<AssuranceViolation> violations;  // in the order the worker found them

    bool operator==(const Assurance&) const = default;
    static constexpr std::string_view kMessageName = "struct Assurance";
    static bool read_cbor(cbor::Decoder& decoder, Assurance& out);
};

}  // namespace vorpa::driver

template <>
struct vorpa::platform::cbor::Schema<vorpa::driver::ViolationKind> {
    static bool read(Decoder& decoder, driver::ViolationKind& out) {
        return driver::read_violation_kind(decoder, out);
    }
    static constexpr std::string_view name() { return "enum ViolationKind"; }
};
