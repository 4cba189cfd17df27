#pragma once

#include <string>

#include "codegen/core/assurance/document.h"
#include "platform/json/writer.h"

// The JSON texts of an assurance document: the pretty text of assurance.json and the compact
// text sent inside a generator request. Both come from the same record writers; only the
// writer's layout differs.

namespace vorpa::codegen::assurance {

// The exact content of assurance.json: pretty JSON, members in declaration order, absent
// values as null, one line feed at the end.
std::string to_json(const AssuranceDocument& document);

// The same members without any whitespace and without a final line feed.
std::string to_compact_json(const AssuranceDocument& document);

// Writes the document as the next value of `writer`, so that an enclosing record (the
// generator request) can hold it as a member. The caller checks the writer's status.
void write_document(platform::json::Writer& writer, const AssuranceDocument& document);

// A position as {line, column}, wherever one stands in a file the tool writes.
void write_position(platform::json::Writer& writer, const Position& position);

}  // namespace vorpa::codegen::assurance
