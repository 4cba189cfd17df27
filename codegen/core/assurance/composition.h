#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codegen/core/assurance/document.h"
#include "platform/json/value.h"

// Composition: whether several programs' assurance documents describe the records they share
// alike. A specification, claim, facility or assumption that two documents both name must
// carry the same package and fingerprint; roles, exports and operations take no part.

namespace vorpa::codegen::assurance {

// One document taking part, named by `label` in the conflict texts.
struct ComposedDocument {
    std::string label;
    AssuranceDocument document;
};

// How one document describes one record.
struct RecordDescription {
    std::string document;  // the document's label
    std::optional<std::string> package;
    std::string fingerprint;

    bool operator==(const RecordDescription&) const = default;
};

// A record, by kind ("specification", "claim", "facility", "assumption") and name, whose
// descriptions do not all equal the first; `descriptions` holds all of them in document order.
struct CompositionConflict {
    std::string kind;
    std::string name;
    std::vector<RecordDescription> descriptions;

    bool operator==(const CompositionConflict&) const = default;
};

// The conflicts among the documents, ordered by kind and then name, each compared bytewise.
std::vector<CompositionConflict> collect_document_records(
    const std::vector<ComposedDocument>& documents);

// "the {kind} {name} is described differently:" and one line per description:
// "  {document}: package {package or (none)}, fingerprint {fingerprint}".
std::string composition_conflict_text(const CompositionConflict& conflict);

// {descriptions, kind, name}, each description the array [document, package or null,
// fingerprint].
platform::json::Value to_json_value(const CompositionConflict& conflict);

}  // namespace vorpa::codegen::assurance
