#pragma once

#include <span>
#include <string>
#include <string_view>

// The identifier rules of the host bindings: Lean words become Python, TypeScript and Swift
// identifiers, escaped against each language's reserved words and the names the generated code
// itself uses. Go's identifiers are core's `pascal_case` forms.
namespace vorpa::codegen::host {

// Appends the PascalCase form of each word, in order, without separators.
void concat_pascal_case(std::span<const std::string> words, std::string& text);

// Whether the name is one of Python's keywords (soft keywords included).
bool is_python_keyword(std::string_view name);

// The name with "_" appended when it is a Python keyword or a name the generated module uses.
std::string python_escape_identifier(std::string_view name);

// The snake_case forms of the words joined by "_", then escaped for Python.
std::string python_identifier(std::span<const std::string> words);

// camelCase of the words; "x" before an empty form or one that starts with "_"; "_" appended
// to a JavaScript reserved word or one of the generated file's own names ("L", "program").
std::string ts_identifier(std::span<const std::string> words);

// Whether the text is a JavaScript reserved word or one of the generated file's own names.
bool is_ts_reserved(std::string_view name);

// camelCase of the words as `ts_identifier` makes it; a Swift reserved word is quoted in
// backquotes.
std::string swift_identifier(std::span<const std::string> words);

// PascalCase of the words, with "X" before a form that starts with "_"; a Swift reserved word
// is quoted in backquotes, and "_" follows a standard-library name the generated Swift uses
// (String, Array, Result, Unicode, …) or a name of VorpaKit (Vorpa, VorpaNat, …), which the
// type would hide.
std::string swift_type_identifier(std::span<const std::string> words);

// Whether the name is one of the standard library's names that the generated Swift uses, or
// a module it imports (Swift, Foundation, VorpaKit).
bool is_swift_standard_name(std::string_view name);

// Whether the name is one that VorpaKit declares or may declare: Vorpa, or Vorpa followed by an
// upper-case letter.
bool is_vorpakit_name(std::string_view name);

// Whether the name is one of the words that the Swift binding quotes (compared exactly).
bool is_swift_reserved_word(std::string_view name);

}  // namespace vorpa::codegen::host
