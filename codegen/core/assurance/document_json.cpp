/*
 * Serializes an assurance document to JSON through one overloaded write per record and a family of
 * member helpers that each write a key and then its value. Overload resolution picks the helper:
 * the non-template uint32_t and bool overloads take those fields, std::optional becomes its value
 * or null, std::vector becomes an array of written elements, and every other value is passed to
 * the write overloads, which cover texts and the records. to_json and to_compact_json both run
 * document_text, which differs only in the writer's layout. The keys and their order must agree
 * with the member tables in document_reader.cpp, which read these texts back.
 */
#include "codegen/core/assurance/document_json.h"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/panic.h"

namespace vorpa::codegen::assurance {

namespace {

using platform::json::Layout;
using platform::json::Writer;

// One writer per record; each writes "{", its members in declaration order and "}".
void write(Writer& w, const Position& position);
void write(Writer& w, const Source& source);
void write(Writer& w, const Provenance& provenance);
void write(Writer& w, const Library& library);
void write(Writer& w, const Specification& specification);
void write(Writer& w, const Operation& operation);
void write(Writer& w, const Facility& facility);
void write(Writer& w, const Assumption& assumption);
void write(Writer& w, const EvidenceTrust& trust);
void write(Writer& w, const Claim& claim);
void write(Writer& w, const Role& role);
void write(Writer& w, const Trust& trust);
void write(Writer& w, const ExportSummary& summary);

// std::string fields reach this overload through their conversion to std::string_view; a value
// with no write overload here fails to compile rather than being skipped.
void write(Writer& w, std::string_view text) {
    w.string(text);
}

// Fallback for texts and records; for uint32_t and bool fields the exact-match non-template
// overloads below win, and the optional and vector overloads win as more specialized templates.
template <class Value>
void member(Writer& w, std::string_view key, const Value& value) {
    w.key(key);
    write(w, value);
}

void member(Writer& w, std::string_view key, std::uint32_t value) {
    w.key(key);
    w.unsigned_integer(value);
}

void member(Writer& w, std::string_view key, bool value) {
    w.key(key);
    w.boolean(value);
}

// An absent optional is written as null rather than left out, so its key is always present; the
// reader's json_values_differ relies on this to reject input that omits a nullable key.
template <class Value>
void member(Writer& w, std::string_view key, const std::optional<Value>& value) {
    w.key(key);
    if (value)
        write(w, *value);
    else
        w.null();
}

// Each element goes through write, so elements must be texts or records; an empty vector writes an
// empty array.
template <class Element>
void member(Writer& w, std::string_view key, const std::vector<Element>& list) {
    w.key(key);
    w.begin_array();
    for (const Element& element : list)
        write(w, element);
    w.end_array();
}

// Position is the one record whose writer is public, so this forwards to write_position below and
// keeps a single definition.
void write(Writer& w, const Position& position) {
    write_position(w, position);
}

void write(Writer& w, const Source& source) {
    w.begin_object();
    member(w, "package", source.package);
    member(w, "file", source.file);
    member(w, "start", source.start);
    member(w, "end", source.end);
    w.end_object();
}

void write(Writer& w, const Provenance& provenance) {
    w.begin_object();
    member(w, "lean_version", provenance.lean_version);
    member(w, "lean_githash", provenance.lean_githash);
    member(w, "vorpa_version", provenance.vorpa_version);
    member(w, "bir_version", provenance.bir_version);
    member(w, "runtime_abi", provenance.runtime_abi);
    w.end_object();
}

void write(Writer& w, const Library& library) {
    w.begin_object();
    member(w, "package", library.package);
    member(w, "schema_version", library.schema_version);
    w.end_object();
}

void write(Writer& w, const Specification& specification) {
    w.begin_object();
    member(w, "name", specification.name);
    member(w, "kind", specification.kind);
    member(w, "statement", specification.statement);
    member(w, "definition", specification.definition);
    member(w, "package", specification.package);
    member(w, "fingerprint", specification.fingerprint);
    member(w, "source", specification.source);
    w.end_object();
}

void write(Writer& w, const Operation& operation) {
    w.begin_object();
    member(w, "name", operation.name);
    member(w, "symbol", operation.symbol);
    member(w, "fingerprint", operation.fingerprint);
    w.end_object();
}

void write(Writer& w, const Facility& facility) {
    w.begin_object();
    member(w, "name", facility.name);
    member(w, "id", facility.id);
    // The enumeration is written as the text form_text gives; read_enumeration in the reader looks
    // that text up among "extern" and "async", so the two must stay in step.
    member(w, "form", form_text(facility.form));
    member(w, "op_type", facility.op_type);
    member(w, "operations", facility.operations);
    member(w, "assumptions", facility.assumptions);
    member(w, "package", facility.package);
    member(w, "fingerprint", facility.fingerprint);
    member(w, "source", facility.source);
    w.end_object();
}

void write(Writer& w, const Assumption& assumption) {
    w.begin_object();
    member(w, "name", assumption.name);
    member(w, "facility", assumption.facility);
    member(w, "statement", assumption.statement);
    member(w, "definition", assumption.definition);
    member(w, "package", assumption.package);
    member(w, "fingerprint", assumption.fingerprint);
    member(w, "source", assumption.source);
    w.end_object();
}

void write(Writer& w, const EvidenceTrust& trust) {
    w.begin_object();
    member(w, "axioms", trust.axioms);
    member(w, "depends_on_sorry", trust.depends_on_sorry);
    w.end_object();
}

void write(Writer& w, const Claim& claim) {
    w.begin_object();
    member(w, "name", claim.name);
    member(w, "relation", claim.relation);
    member(w, "subjects", claim.subjects);
    member(w, "specifications", claim.specifications);
    member(w, "statement", claim.statement);
    // Same pairing as form: status_text must give a name the reader lists, "proved" or
    // "incomplete".
    member(w, "status", status_text(claim.status));
    member(w, "evidence_trust", claim.evidence_trust);
    member(w, "assumptions", claim.assumptions);
    member(w, "package", claim.package);
    member(w, "fingerprint", claim.fingerprint);
    member(w, "source", claim.source);
    w.end_object();
}

void write(Writer& w, const Role& role) {
    w.begin_object();
    member(w, "name", role.name);
    member(w, "role", role.role);
    member(w, "exported", role.exported);
    w.end_object();
}

void write(Writer& w, const Trust& trust) {
    w.begin_object();
    member(w, "axioms", trust.axioms);
    member(w, "depends_on_sorry", trust.depends_on_sorry);
    member(w, "unsafe_dependencies", trust.unsafe_dependencies);
    member(w, "partial_dependencies", trust.partial_dependencies);
    member(w, "extern_dependencies", trust.extern_dependencies);
    w.end_object();
}

void write(Writer& w, const ExportSummary& summary) {
    w.begin_object();
    member(w, "name", summary.name);
    member(w, "module", summary.module);
    member(w, "async", summary.async);
    member(w, "trust", summary.trust);
    member(w, "claims", summary.claims);
    member(w, "assumptions", summary.assumptions);
    member(w, "facilities", summary.facilities);
    member(w, "roles", summary.roles);
    member(w, "source", summary.source);
    w.end_object();
}

// Shared by both public entry points; the 128-byte reserve is only a starting capacity and the
// string grows as the writer appends.
std::string document_text(const AssuranceDocument& document, Layout layout) {
    std::string out;
    out.reserve(128);
    Writer writer(out, layout);
    write_document(writer, document);
    // The writer fails only on texts that are not UTF-8, which the worker's reader refuses.
    if (!writer.status()) panic("an assurance document serializes");
    return out;
}

}  // namespace

void write_position(Writer& w, const Position& position) {
    w.begin_object();
    member(w, "line", position.line);
    member(w, "column", position.column);
    w.end_object();
}

// Members in the same order as kDocumentMembers in the reader, which reads an array-form document
// positionally. No status check here: the caller reads the writer's status afterwards, as
// document_text does.
void write_document(Writer& w, const AssuranceDocument& document) {
    w.begin_object();
    member(w, "schema_version", document.schema_version);
    member(w, "program", document.program);
    member(w, "provenance", document.provenance);
    member(w, "library", document.library);
    member(w, "specifications", document.specifications);
    member(w, "facilities", document.facilities);
    member(w, "assumptions", document.assumptions);
    member(w, "claims", document.claims);
    member(w, "roles", document.roles);
    member(w, "exports", document.exports);
    w.end_object();
}

std::string to_json(const AssuranceDocument& document) {
    return document_text(document, Layout::Pretty);
}

std::string to_compact_json(const AssuranceDocument& document) {
    return document_text(document, Layout::Compact);
}

}  // namespace vorpa::codegen::assurance
