#pragma once

#include <string>

#include "platform/json/value.h"
#include "platform/json/writer.h"

namespace vorpa::platform::json {

// Writes a free-form value as the next value of `writer`: objects with their keys in byte
// order, as the value holds them.
void write_value(Writer& writer, const Value& value);

// The value as a whole JSON text in that layout, or the writer's failure (a text that is not
// UTF-8).
std::expected<std::string, WriteError> to_text(const Value& value, Layout layout);

// The compact text of a value that holds only UTF-8 texts (a broken invariant otherwise).
std::string to_compact_string(const Value& value);

}  // namespace vorpa::platform::json
