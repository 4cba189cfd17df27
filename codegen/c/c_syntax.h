#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bir/ir_type.h"

// Small pure functions that turn names, texts, bytes and types into C source text. Their
// output is shared between files written by different writers (a symbol one writes, another
// calls), so each rule is exact. None fails.
namespace vorpa::codegen::c {

// Every character that is not an ASCII letter or digit becomes one "_"; a "_" goes in front
// of an empty result or one that starts with a digit.
std::string c_program_identifier(std::string_view name);

// A C string literal of the text's UTF-8 bytes: `"`, `?` (no trigraph can form) and `\` are
// escaped, bytes outside 0x20..0x7e are three-digit octal escapes.
std::string c_string_literal(std::string_view text);

// A one-line C comment of the text that the text cannot end early.
std::string c_comment(std::string_view text);

// The address of the C function `symbol` as the `void *` that the runtime's registration and
// closure calls take. ISO C converts no function pointer to an object pointer, so the address
// goes through `uintptr_t`, which keeps `-Wpedantic` quiet and the runtime's ABI unchanged.
std::string c_function_address(std::string_view symbol);

// A constant array of C strings named `name`, on one line.
std::string c_string_array(std::string_view name, const std::vector<std::string>& texts);

// The lines of a constant byte array named `name`, 16 bytes a row.
std::vector<std::string> c_byte_array(std::string_view name, std::span<const std::uint8_t> bytes);

// The type constants of one boundary file: their lines and the counter that names them.
struct TypeConstants {
    std::vector<std::string> lines;
    std::uint32_t counter = 0;
};

struct TypeConstant {
    std::string name;    // "{prefix}t_{n}"
    std::string length;  // the number of bytes in decimal
};

// Appends a new constant holding the bytes; equal bytes given twice make two constants.
TypeConstant type_constant(std::string_view prefix, TypeConstants& constants,
                           std::span<const std::uint8_t> bytes);

// The offset of a constructor's scalar field: `slots` word-sized slots, then `byte_offset`.
std::string scalar_offset_text(std::uint32_t slots, std::uint32_t byte_offset);

// The C type of a compiled value of this type.
std::string_view c_type_name(bir::IrType type);

// The expression turning a compiled value `expression` into a vorpa_obj, and back.
std::string box_expression(bir::IrType type, std::string_view expression);
std::string unbox_expression(bir::IrType type, std::string_view expression);

// The text after the last "." with every "-" as "_" (ns.my-pkg -> my_pkg).
std::string identifier_stem(std::string_view text);

// A declaration name's last component (Ns.Sub.read -> read).
std::string short_name(std::string_view name);

}  // namespace vorpa::codegen::c
