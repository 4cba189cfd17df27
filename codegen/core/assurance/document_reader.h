#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "codegen/core/assurance/document.h"
#include "platform/json/value.h"

// Reading assurance.json back happens in AssuranceDocument::from_json; this is the last check
// it makes, kept apart so that its walk can be tested on its own.

namespace vorpa::codegen::assurance {

// A parsed assurance document read strictly, as AssuranceDocument::from_json reads its text;
// for documents that stand inside another JSON text.
std::expected<AssuranceDocument, std::string> document_from_value(
    const platform::json::Value& parsed);

// Whether `input` (parsed from a file) lacks a key that the JSON value of `rewritten` (the
// document read from it) has: "{path} lacks the field {key}" for the first one met depth
// first, keys in byte order, paths from "document" (document.claims[0]), or nothing. Values
// themselves are never compared, and values of different kinds (a record given as an array)
// are not descended into. The walk follows the document's records, so its value is never
// built.
std::optional<std::string> json_values_differ(const platform::json::Value& input,
                                              const AssuranceDocument& rewritten);

}  // namespace vorpa::codegen::assurance
