/*
 * Checks whether several assurance documents describe their shared records alike.
 * collect_document_records indexes every specification, claim, facility and assumption by kind and
 * name, gathering the descriptions under each key in document order. A key whose descriptions do
 * not all match its first becomes a conflict. composition_conflict_text and to_json_value then
 * render one conflict as text or as JSON.
 */
#include "codegen/core/assurance/composition.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

namespace vorpa::codegen::assurance {

namespace {

using platform::json::Value;
using RecordIndex = std::map<std::pair<std::string, std::string>, std::vector<RecordDescription>>;

// One document holding two records of the same kind and name adds two descriptions under one key,
// and they are compared like descriptions from different documents.
template <class Record>
void add_records(RecordIndex& index, std::string_view kind, const std::string& label,
                 const std::vector<Record>& records) {
    for (const Record& record : records) {
        index[{std::string(kind), record.name}].push_back(
            RecordDescription{label, record.package, record.fingerprint});
    }
}

// The document label is left out of the comparison; only package and fingerprint must match.
bool describes_alike(const RecordDescription& a, const RecordDescription& b) {
    return a.package == b.package && a.fingerprint == b.fingerprint;
}

}  // namespace

std::vector<CompositionConflict> collect_document_records(
    const std::vector<ComposedDocument>& documents) {
    RecordIndex index;
    for (const ComposedDocument& composed : documents) {
        const AssuranceDocument& document = composed.document;
        add_records(index, "specification", composed.label, document.specifications);
        add_records(index, "claim", composed.label, document.claims);
        add_records(index, "facility", composed.label, document.facilities);
        add_records(index, "assumption", composed.label, document.assumptions);
    }
    std::vector<CompositionConflict> conflicts;
    // Map order sorts keys by kind and then name, bytewise. The descriptions are moved out because
    // the index is not used again. A key with one description always agrees.
    for (auto& [key, descriptions] : index) {
        // Every key holds at least one description, since it was created by a push_back.
        const RecordDescription& first = descriptions.front();
        const bool agree = std::ranges::all_of(descriptions, [&](const RecordDescription& other) {
            return describes_alike(first, other);
        });
        if (!agree) conflicts.push_back({key.first, key.second, std::move(descriptions)});
    }
    return conflicts;
}

std::string composition_conflict_text(const CompositionConflict& conflict) {
    std::string text =
        fmt::format("the {} {} is described differently:", conflict.kind, conflict.name);
    for (const RecordDescription& description : conflict.descriptions) {
        // An absent package is written as "(none)".
        fmt::format_to(std::back_inserter(text), "\n  {}: package {}, fingerprint {}",
                       description.document, description.package.value_or("(none)"),
                       description.fingerprint);
    }
    return text;
}

Value to_json_value(const CompositionConflict& conflict) {
    Value::Array descriptions;
    for (const RecordDescription& description : conflict.descriptions) {
        // An absent package becomes JSON null in the description array.
        descriptions.push_back(Value{Value::Array{
            Value{description.document},
            description.package ? Value{*description.package} : Value{nullptr},
            Value{description.fingerprint},
        }});
    }
    return platform::json::make_object({{"kind", Value{conflict.kind}},
                                        {"name", Value{conflict.name}},
                                        {"descriptions", Value{std::move(descriptions)}}});
}

}  // namespace vorpa::codegen::assurance
