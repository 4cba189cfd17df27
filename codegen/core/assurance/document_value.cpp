/*
 * Converts each assurance record into a JSON object, with one to_json_value overload per record
 * type, and the document's value is built top-down from the AssuranceDocument overload. Nested
 * records call their own overloads, optional members become null, lists of texts become string
 * arrays, and lists of records go through the header's list_value, which calls back into these
 * overloads for each element. Enumerations are written through form_text and status_text. Every
 * member is written with its key, so an empty member still appears, as null or as an empty array.
 */
#include "codegen/core/assurance/document_value.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vorpa::codegen::assurance {

namespace {

// Copies the view into an owned std::string, because the Value holds its own text and the view may
// point into a temporary.
Value text(std::string_view value) {
    return Value{std::string(value)};
}

// Every count and version goes through here, so each one is widened to std::uint64_t before it is
// wrapped as a JSON number.
Value number(std::uint64_t value) {
    return Value{platform::json::Number{value}};
}

Value boolean(bool value) {
    return Value{value};
}

// An absent text becomes JSON null rather than a missing key, so readers always find the key.
Value optional_text(const std::optional<std::string>& value) {
    return value ? text(*value) : Value{nullptr};
}

// Resolves to whichever to_json_value overload matches Record, so Source, Position and Library all
// share this path; an empty optional gives null.
template <class Record>
Value optional_record(const std::optional<Record>& value) {
    return value ? to_json_value(*value) : Value{nullptr};
}

// Views the vector as a span so that the one array builder below serves every list of texts,
// without copying the vector first.
Value texts(const std::vector<std::string>& values) {
    return to_json_value(std::span<const std::string>(values));
}

// Keeps the list's order; each element is converted by its own record overload inside list_value.
template <class Record>
Value records(const std::vector<Record>& values) {
    return list_value(std::span<const Record>(values));
}

}  // namespace

// Reserves once so the array allocates a single time; the elements keep the span's order, so a
// list [a, b] becomes ["a","b"].
Value to_json_value(std::span<const std::string> values) {
    Value::Array array;
    array.reserve(values.size());
    for (const std::string& value : values)
        array.push_back(text(value));
    return Value{std::move(array)};
}

// Both coordinates are written as numbers, whatever their stored width.
Value to_json_value(const Position& position) {
    return platform::json::make_object(
        {{"line", number(position.line)}, {"column", number(position.column)}});
}

// start and end are optional positions and become null when unknown, while package and file are
// always texts.
Value to_json_value(const Source& source) {
    return platform::json::make_object({{"package", text(source.package)},
                                        {"file", text(source.file)},
                                        {"start", optional_record(source.start)},
                                        {"end", optional_record(source.end)}});
}

// The version texts are copied as they stand, and the two numeric versions become JSON numbers.
Value to_json_value(const Provenance& provenance) {
    return platform::json::make_object({{"lean_version", text(provenance.lean_version)},
                                        {"lean_githash", text(provenance.lean_githash)},
                                        {"vorpa_version", text(provenance.vorpa_version)},
                                        {"bir_version", number(provenance.bir_version)},
                                        {"runtime_abi", number(provenance.runtime_abi)}});
}

// The document's library member is optional, so this is only reached when the document has one.
Value to_json_value(const Library& library) {
    return platform::json::make_object(
        {{"package", text(library.package)}, {"schema_version", number(library.schema_version)}});
}

// definition and package may be null, but fingerprint is always written as a text.
Value to_json_value(const Specification& specification) {
    return platform::json::make_object({{"name", text(specification.name)},
                                        {"kind", text(specification.kind)},
                                        {"statement", text(specification.statement)},
                                        {"definition", optional_text(specification.definition)},
                                        {"package", optional_text(specification.package)},
                                        {"fingerprint", text(specification.fingerprint)},
                                        {"source", optional_record(specification.source)}});
}

// Only name is required; symbol and fingerprint become null when absent.
Value to_json_value(const Operation& operation) {
    return platform::json::make_object({{"name", text(operation.name)},
                                        {"symbol", optional_text(operation.symbol)},
                                        {"fingerprint", optional_text(operation.fingerprint)}});
}

// The form enumeration is written as the text from form_text; operations become nested objects,
// while assumptions stays a plain array of texts.
Value to_json_value(const Facility& facility) {
    return platform::json::make_object({{"name", text(facility.name)},
                                        {"id", text(facility.id)},
                                        {"form", text(form_text(facility.form))},
                                        {"op_type", optional_text(facility.op_type)},
                                        {"operations", records(facility.operations)},
                                        {"assumptions", texts(facility.assumptions)},
                                        {"package", optional_text(facility.package)},
                                        {"fingerprint", text(facility.fingerprint)},
                                        {"source", optional_record(facility.source)}});
}

// Has the same shape as a specification, with a facility text added.
Value to_json_value(const Assumption& assumption) {
    return platform::json::make_object({{"name", text(assumption.name)},
                                        {"facility", text(assumption.facility)},
                                        {"statement", text(assumption.statement)},
                                        {"definition", optional_text(assumption.definition)},
                                        {"package", optional_text(assumption.package)},
                                        {"fingerprint", text(assumption.fingerprint)},
                                        {"source", optional_record(assumption.source)}});
}

// depends_on_sorry is always written, and false is written explicitly rather than left out.
Value to_json_value(const EvidenceTrust& trust) {
    return platform::json::make_object(
        {{"axioms", texts(trust.axioms)}, {"depends_on_sorry", boolean(trust.depends_on_sorry)}});
}

// status is written through status_text, and evidence_trust is always a nested object, not an
// optional one.
Value to_json_value(const Claim& claim) {
    return platform::json::make_object({{"name", text(claim.name)},
                                        {"relation", text(claim.relation)},
                                        {"subjects", texts(claim.subjects)},
                                        {"specifications", texts(claim.specifications)},
                                        {"statement", text(claim.statement)},
                                        {"status", text(status_text(claim.status))},
                                        {"evidence_trust", to_json_value(claim.evidence_trust)},
                                        {"assumptions", texts(claim.assumptions)},
                                        {"package", optional_text(claim.package)},
                                        {"fingerprint", text(claim.fingerprint)},
                                        {"source", optional_record(claim.source)}});
}

Value to_json_value(const Role& role) {
    return platform::json::make_object({{"name", text(role.name)},
                                        {"role", text(role.role)},
                                        {"exported", boolean(role.exported)}});
}

// The three dependency lists are written even when they are empty, as empty arrays.
Value to_json_value(const Trust& trust) {
    return platform::json::make_object({{"axioms", texts(trust.axioms)},
                                        {"depends_on_sorry", boolean(trust.depends_on_sorry)},
                                        {"unsafe_dependencies", texts(trust.unsafe_dependencies)},
                                        {"partial_dependencies", texts(trust.partial_dependencies)},
                                        {"extern_dependencies", texts(trust.extern_dependencies)}});
}

// trust is always a nested object, and the claims, assumptions, facilities and roles members are
// arrays of texts.
Value to_json_value(const ExportSummary& summary) {
    return platform::json::make_object({{"name", text(summary.name)},
                                        {"module", text(summary.module)},
                                        {"async", boolean(summary.async)},
                                        {"trust", to_json_value(summary.trust)},
                                        {"claims", texts(summary.claims)},
                                        {"assumptions", texts(summary.assumptions)},
                                        {"facilities", texts(summary.facilities)},
                                        {"roles", texts(summary.roles)},
                                        {"source", optional_record(summary.source)}});
}

// library is the only optional top-level member; each record list is written in the order in which
// the document stores it.
Value to_json_value(const AssuranceDocument& document) {
    return platform::json::make_object({{"schema_version", number(document.schema_version)},
                                        {"program", text(document.program)},
                                        {"provenance", to_json_value(document.provenance)},
                                        {"library", optional_record(document.library)},
                                        {"specifications", records(document.specifications)},
                                        {"facilities", records(document.facilities)},
                                        {"assumptions", records(document.assumptions)},
                                        {"claims", records(document.claims)},
                                        {"roles", records(document.roles)},
                                        {"exports", records(document.exports)}});
}

}  // namespace vorpa::codegen::assurance
