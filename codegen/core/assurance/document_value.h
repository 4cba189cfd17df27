#pragma once

#include <span>
#include <string>

#include "codegen/core/assurance/document.h"
#include "platform/json/value.h"

// The JSON value form of the assurance records: one converter per record, each giving an
// object with the record's members (which the value model orders by name), lists as arrays,
// absent values as null and enumerations as their texts. Reports are assembled from these.

namespace vorpa::codegen::assurance {

using platform::json::Value;

Value to_json_value(const AssuranceDocument& document);
Value to_json_value(const Provenance& provenance);
Value to_json_value(const Library& library);
Value to_json_value(const Source& source);
Value to_json_value(const Position& position);
Value to_json_value(const Specification& specification);
Value to_json_value(const Facility& facility);
Value to_json_value(const Operation& operation);
Value to_json_value(const Assumption& assumption);
Value to_json_value(const Claim& claim);
Value to_json_value(const EvidenceTrust& trust);
Value to_json_value(const Role& role);
Value to_json_value(const ExportSummary& summary);
Value to_json_value(const Trust& trust);

// A list of texts as an array of strings.
Value to_json_value(std::span<const std::string> texts);

// A list of records as an array of their values, in list order.
template <class Record>
Value list_value(std::span<const Record> records) {
    Value::Array array;
    array.reserve(records.size());
    for (const Record& record : records)
        array.push_back(to_json_value(record));
    return Value{std::move(array)};
}

}  // namespace vorpa::codegen::assurance
