#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// The TypeScript binding's own text rules: type and parameter names, string literals and doc
// comment text. The camelCase identifier rule is the host bindings' (codegen/host).
namespace vorpa::codegen::ts {

// PascalCase of the words; "X" before a form that starts with "_"; "_" appended to a
// reserved word and to a global name the generated code uses (Promise, Uint8Array, Object, …).
std::string ts_type_identifier(std::span<const std::string> words);

// A method name of the program's class, with "_" appended to `constructor` and `then`, which
// JavaScript gives a meaning of their own.
std::string ts_method_name(std::string name);

// A parameter of an exported function or operation: camelCase of its boundary name ("x" and
// the position for an empty name or one of underscores), with "_" appended to a reserved
// word and to the names the generated code uses itself (w, r, v, op, host, options,
// handler, whatever starts with "type" or, longer, with "perform", and what ends in "Type").
std::string ts_param_name(std::string_view name, std::size_t index);

// The property of a constructor field: camelCase of its name, or "x" and its position.
std::string ts_field_name(std::string_view name, std::size_t index);

// The text as a JSON string literal, as the JSON writer writes it. The text is UTF-8.
std::string ts_json_string(std::string_view text);

// The text as it stands inside a JavaScript template literal: "\\", "`" and "${" escaped, so
// that a Lean name in a message stays text.
std::string ts_template_text(std::string_view text);

// The text with every "*/" as "* /", so that it stays inside a doc comment.
std::string ts_doc_text(std::string_view text);

// A Lean type for a doc comment: on one line, and through ts_doc_text.
std::string ts_doc_type(std::string_view lean_type);

}  // namespace vorpa::codegen::ts
