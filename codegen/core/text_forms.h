#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Small text forms that several generators put into generated code.
namespace vorpa::codegen {

// Each byte as two lowercase hex digits, high nibble first.
std::string hex_text(std::span<const std::uint8_t> bytes);

// One C literal per byte: "0x0a".
std::vector<std::string> c_byte_literals(std::span<const std::uint8_t> bytes);

// One name per variable number: "x_7".
std::vector<std::string> variable_names(std::span<const std::uint32_t> variables);

// Each attribute followed by one blank, concatenated.
std::string attribute_run(std::span<const std::string> attributes);

// One "{prefix}.{name}" per name.
std::vector<std::string> qualified_names(std::string_view prefix,
                                         std::span<const std::string> names);

// The items with `separator` between each two.
std::string joined(std::span<const std::string> items, std::string_view separator);

// The items joined by ", ".
std::string comma_list(std::span<const std::string> items);

// Appends each item preceded by ", ": continues a list already begun.
void append_comma_separated(std::span<const std::string> items, std::string& text);

// A Lean type's text as an argument of another type: in parentheses when it holds a blank
// ("Option Nat" as "(Option Nat)"), else as it is.
std::string lean_type_argument(std::string_view lean_type);

// The text with every control character as a blank: it stays on the one line of a comment
// or directive of a generated file.
std::string single_line_text(std::string_view text);

// The text as a JSON string literal, the form in which generated Python, TOML, JavaScript,
// TypeScript and Swift hold a string. DEL is escaped as well, which TOML requires. The text
// must be UTF-8.
std::string json_string_literal(std::string_view text);

}  // namespace vorpa::codegen
