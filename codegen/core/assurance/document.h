#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/records/assurance.h"
#include "driver/records/interface.h"
#include "error/diagnostic.h"

// The assurance document of one generated program: what its Lean code claims about its
// exports, the specifications those claims cite, what the exports trust and what the program
// assumes of its host. Every record is a plain value that owns its texts; lists keep the
// builder's order and writers never sort.

namespace vorpa::codegen::assurance {

// Line and column counted from 1, as the worker reports them.
using Position = error::Position;
// What an export's compiled code depends on, as the worker reports it.
using Trust = driver::Trust;
// What a claim's evidence rests on.
using EvidenceTrust = driver::EvidenceTrust;

inline constexpr std::uint32_t kDocumentSchemaVersion = 1;

struct Provenance {
    std::string lean_version;
    std::string lean_githash;
    std::string vorpa_version;
    std::uint32_t bir_version = 0;
    std::uint32_t runtime_abi = 0;

    bool operator==(const Provenance&) const = default;
};

// The product's Lean library that the program imports.
struct Library {
    std::string package;
    std::uint32_t schema_version = 0;

    bool operator==(const Library&) const = default;
};

// Where a declaration is written; start and end are both present or both absent.
struct Source {
    std::string package;  // "lean" for the toolchain's own sources
    std::string file;     // "/"-separated, relative to the package's directory
    std::optional<Position> start;
    std::optional<Position> end;

    bool operator==(const Source&) const = default;
};

struct Specification {
    std::string name;
    std::string kind;
    std::string statement;
    std::optional<std::string> definition;
    std::optional<std::string> package;
    std::string fingerprint;
    std::optional<Source> source;

    bool operator==(const Specification&) const = default;
};

enum class FacilityForm : std::uint8_t { Extern, Async };

// Symbol and fingerprint are absent for the operations of an async facility.
struct Operation {
    std::string name;
    std::optional<std::string> symbol;
    std::optional<std::string> fingerprint;

    bool operator==(const Operation&) const = default;
};

struct Facility {
    std::string name;
    std::string id;
    FacilityForm form = FacilityForm::Extern;
    std::optional<std::string> op_type;  // only for an async facility
    std::vector<Operation> operations;
    std::vector<std::string> assumptions;
    std::optional<std::string> package;
    std::string fingerprint;
    std::optional<Source> source;

    bool operator==(const Facility&) const = default;
};

struct Assumption {
    std::string name;
    std::string facility;
    std::string statement;
    std::optional<std::string> definition;
    std::optional<std::string> package;
    std::string fingerprint;
    std::optional<Source> source;

    bool operator==(const Assumption&) const = default;
};

enum class ClaimStatus : std::uint8_t { Proved, Incomplete };

struct Claim {
    std::string name;  // the evidence theorem
    std::string relation;
    std::vector<std::string> subjects;
    std::vector<std::string> specifications;
    std::string statement;
    ClaimStatus status = ClaimStatus::Proved;
    EvidenceTrust evidence_trust;
    std::vector<std::string> assumptions;
    std::optional<std::string> package;
    std::string fingerprint;
    std::optional<Source> source;

    bool operator==(const Claim&) const = default;
};

struct Role {
    std::string name;
    std::string role;
    bool exported = false;

    bool operator==(const Role&) const = default;
};

struct ExportSummary {
    std::string name;
    std::string module;
    bool async = false;
    Trust trust;
    std::vector<std::string> claims;
    std::vector<std::string> assumptions;
    std::vector<std::string> facilities;
    std::vector<std::string> roles;
    std::optional<Source> source;

    bool operator==(const ExportSummary&) const = default;
};

struct AssuranceDocument {
    std::uint32_t schema_version = kDocumentSchemaVersion;
    std::string program;
    Provenance provenance;
    std::optional<Library> library;
    std::vector<Specification> specifications;
    std::vector<Facility> facilities;
    std::vector<Assumption> assumptions;
    std::vector<Claim> claims;
    std::vector<Role> roles;
    std::vector<ExportSummary> exports;

    bool operator==(const AssuranceDocument&) const = default;

    // Reads an assurance.json text back, strictly: schema version 1, every written key
    // present, no other key. The error is a one-line reason that names no file.
    static std::expected<AssuranceDocument, std::string> from_json(std::string_view text);

    // The first claim, assumption, facility or export of that name (compared byte for
    // byte), or null.
    const Claim* claim(std::string_view name) const;
    const Assumption* assumption(std::string_view name) const;
    const Facility* facility(std::string_view name) const;
    // Named for the export it finds; `export` itself is a reserved word.
    const ExportSummary* export_summary(std::string_view name) const;
};

// How enumerations are written: "extern", "async"; "proved", "incomplete".
std::string_view form_text(FacilityForm form);
std::string_view status_text(ClaimStatus status);

}  // namespace vorpa::codegen::assurance
