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

// Appends each item preceded by ", ": continues a list already begun.
void append_comma_separated(std::span<const std::string> items, std::string& text);

// A Lean type's text as an argument of another type: in parentheses when it holds a blank
// ("Option Nat" as "(Option Nat)"), else as it is.
std::string lean_type_argument(std::string_view lean_type);

}  // namespace vorpa::codegen
