/*
 * Turns names, texts, bytes and Bridge IR types into fragments of C source text: identifiers,
 * escaped string literals, comments, function addresses, string and byte arrays, numbered type
 * constants, scalar field offsets, and the C type, boxing and unboxing text of each IR type. Every
 * function here returns text that depends only on its arguments, except type_constant.
 * type_constant also advances the counter in the caller's TypeConstants and appends to its lines,
 * so the constant names it hands out depend on the order of calls.
 */
#include "codegen/c/c_syntax.h"

#include <cstdio>

#include "codegen/core/ascii.h"
#include "codegen/core/names.h"
#include "platform/text.h"

namespace vorpa::codegen::c {

// The name is decoded as UTF-8 code points, not bytes, so a character of several bytes becomes a
// single "_". A sequence that decode_utf8 marks invalid also yields "_". For example "Nat.add"
// gives "Nat_add".
std::string c_program_identifier(std::string_view name) {
    std::string out;
    for (std::size_t pos = 0; pos < name.size();) {
        bool valid = true;
        const char32_t c = platform::decode_utf8(name, pos, valid);
        out.push_back(valid && is_ascii_alphanumeric(c) ? static_cast<char>(c) : '_');
    }
    // C identifiers cannot start with a digit or be empty. So "2x" becomes "_2x" and "" becomes
    // "_".
    if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out.insert(out.begin(), '_');
    return out;
}

std::string c_string_literal(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '?' || ch == '\\') {
            out.push_back('\\');
            out.push_back(ch);
        } else if (byte < 0x20 || byte > 0x7e) {
            // Five chars hold the backslash, three digits and the terminating NUL. The largest
            // byte, 0xff, is 377 in octal and still fits three digits.
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", byte);
            out += octal;
        } else {
            out.push_back(ch);
        }
    }
    out.push_back('"');
    return out;
}

std::string c_comment(std::string_view text) {
    // "/*" inside a comment is a -Wcomment warning, and Lean names may hold either pair.
    std::string body;
    body.reserve(text.size());
    for (const char ch : text) {
        if (!body.empty() &&
            ((body.back() == '*' && ch == '/') || (body.back() == '/' && ch == '*'))) {
            body.push_back(' ');
        }
        body.push_back(ch);
    }
    return "/* " + body + " */";
}

std::string c_function_address(std::string_view symbol) {
    return "(void *)(uintptr_t)" + std::string(symbol);
}

std::string c_string_array(std::string_view name, const std::vector<std::string>& texts) {
    // For name "names" and texts {"a", "b"}, this gives: static const char *const names[] = {"a",
    // "b"};
    std::string line = "static const char *const " + std::string(name) + "[] = {";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i != 0) line += ", ";
        line += c_string_literal(texts[i]);
    }
    return line + "};";
}

std::vector<std::string> c_byte_array(std::string_view name, std::span<const std::uint8_t> bytes) {
    const std::string name_text(name);
    // C has no zero-length arrays, so an empty input still declares one zero byte. The length that
    // type_constant records comes from bytes.size() and stays "0".
    if (bytes.empty()) return {"static const uint8_t " + name_text + "[1] = {0};"};
    static constexpr char kHex[] = "0123456789abcdef";
    std::vector<std::string> lines;
    // One line per row of 16 bytes (rounded down here, plus spare), and one line each for the
    // opening and the closing brace.
    lines.reserve(bytes.size() / 16 + 3);
    lines.push_back("static const uint8_t " + name_text + "[] = {");
    for (std::size_t start = 0; start < bytes.size(); start += 16) {
        const std::size_t end = std::min(bytes.size(), start + 16);
        std::string row = "    ";
        // Each byte takes at most six characters: "0xNN," plus the separating space.
        row.reserve(4 + 6 * (end - start));
        for (std::size_t i = start; i < end; ++i) {
            if (i != start) row += ' ';
            row += "0x";
            // High nibble first, then the low one. So 0xa5 becomes "0xa5,". Every byte, the last
            // included, gets a comma; C accepts a trailing comma in an initializer.
            row.push_back(kHex[bytes[i] >> 4]);
            row.push_back(kHex[bytes[i] & 0xf]);
            row.push_back(',');
        }
        lines.push_back(std::move(row));
    }
    lines.push_back("};");
    return lines;
}

TypeConstant type_constant(std::string_view prefix, TypeConstants& constants,
                           std::span<const std::uint8_t> bytes) {
    // The name comes from the counter before it is incremented. With prefix "p_" and counter 3,
    // the name is "p_t_3", and the next call produces "p_t_4".
    TypeConstant constant{std::string(prefix) + "t_" + std::to_string(constants.counter),
                          std::to_string(bytes.size())};
    ++constants.counter;
    for (std::string& line : c_byte_array(constant.name, bytes)) {
        constants.lines.push_back(std::move(line));
    }
    return constant;
}

std::string scalar_offset_text(std::uint32_t slots, std::uint32_t byte_offset) {
    // Examples: (0, 8) gives "8", (2, 0) gives "2 * sizeof(size_t)", and (2, 4) gives "2 *
    // sizeof(size_t) + 4".
    if (slots == 0) return std::to_string(byte_offset);
    std::string text = std::to_string(slots) + " * sizeof(size_t)";
    if (byte_offset != 0) text += " + " + std::to_string(byte_offset);
    return text;
}

std::string_view c_type_name(bir::IrType type) {
    switch (type) {
        case bir::IrType::Float:
            return "double";
        case bir::IrType::Float32:
            return "float";
        case bir::IrType::UInt8:
            return "uint8_t";
        case bir::IrType::UInt16:
            return "uint16_t";
        case bir::IrType::UInt32:
            return "uint32_t";
        case bir::IrType::UInt64:
            return "uint64_t";
        case bir::IrType::USize:
            return "size_t";
        case bir::IrType::Erased:
        case bir::IrType::Object:
        case bir::IrType::TObject:
        case bir::IrType::Tagged:
        case bir::IrType::Void:
            return "vorpa_obj";
    }
    // Reached only by a value outside the listed enumerators. It keeps the function from ending
    // without a return.
    return "vorpa_obj";
}

std::string box_expression(bir::IrType type, std::string_view expression) {
    const std::string e(expression);
    switch (type) {
        case bir::IrType::Float:
            return "vorpa_box_float(" + e + ")";
        case bir::IrType::Float32:
            return "vorpa_box_float32(" + e + ")";
        case bir::IrType::UInt8:
        case bir::IrType::UInt16:
            // UInt8 and UInt16 share the plain vorpa_box through a size_t cast. unbox_expression
            // narrows them back with a cast to their own C type. Types not listed are already
            // vorpa_obj and pass through unchanged.
            return "vorpa_box((size_t)" + e + ")";
        case bir::IrType::UInt32:
            return "vorpa_box_uint32(" + e + ")";
        case bir::IrType::UInt64:
            return "vorpa_box_uint64(" + e + ")";
        case bir::IrType::USize:
            return "vorpa_box_usize(" + e + ")";
        default:
            return e;
    }
}

std::string unbox_expression(bir::IrType type, std::string_view expression) {
    const std::string e(expression);
    switch (type) {
        case bir::IrType::Float:
            return "vorpa_unbox_float(" + e + ")";
        case bir::IrType::Float32:
            return "vorpa_unbox_float32(" + e + ")";
        case bir::IrType::UInt8:
            return "(uint8_t)vorpa_unbox(" + e + ")";
        case bir::IrType::UInt16:
            return "(uint16_t)vorpa_unbox(" + e + ")";
        case bir::IrType::UInt32:
            return "vorpa_unbox_uint32(" + e + ")";
        case bir::IrType::UInt64:
            return "vorpa_unbox_uint64(" + e + ")";
        case bir::IrType::USize:
            return "vorpa_unbox_usize(" + e + ")";
        default:
            return e;
    }
}

std::string identifier_stem(std::string_view text) {
    std::string stem = last_name_component(text);
    for (char& ch : stem) {
        if (ch == '-') ch = '_';
    }
    return stem;
}

std::string short_name(std::string_view name) {
    return last_name_component(name);
}

}  // namespace vorpa::codegen::c
