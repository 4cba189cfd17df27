#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json/value.h"

// Reading assurance.json back happens in AssuranceDocument::from_json; this is the last check
// it makes, kept apart so that its walk can be tested on its own.

namespace vorpa::codegen::assurance {

// Whether `input` (parsed from a file) lacks a key that `rewritten` (the document read from it,
// written back) has: "{path} lacks the field {key}" for the first one met depth first, keys
// in byte order, or nothing. Values themselves are never compared, and values of different
// kinds are not descended into. `path` names `input` in the reason ("document" at the top).
std::optional<std::string> json_values_differ(const platform::json::Value& input,
                                              const platform::json::Value& rewritten,
                                              std::string_view path);

}  // namespace vorpa::codegen::assurance
