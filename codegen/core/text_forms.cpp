/*
 * Turns bytes, numbers and string lists into the small text pieces that generators splice into
 * code. Both byte forms share one nibble-to-digit helper. The JSON literal is produced by the
 * platform's JSON writer, after which any DEL in it is escaped.
 */
#include "codegen/core/text_forms.h"

#include <fmt/format.h>

#include "platform/json/writer.h"
#include "platform/panic.h"

namespace vorpa::codegen {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

// The high nibble comes first: 0x3c becomes '3' followed by 'c'.
void append_hex_byte(std::string& out, std::uint8_t byte) {
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0f];
}

}  // namespace

std::string hex_text(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes)
        append_hex_byte(out, byte);
    return out;
}

std::vector<std::string> c_byte_literals(std::span<const std::uint8_t> bytes) {
    std::vector<std::string> out;
    out.reserve(bytes.size());
    for (const std::uint8_t byte : bytes) {
        std::string literal = "0x";
        append_hex_byte(literal, byte);
        out.push_back(std::move(literal));
    }
    return out;
}

std::vector<std::string> variable_names(std::span<const std::uint32_t> variables) {
    std::vector<std::string> out;
    out.reserve(variables.size());
    for (const std::uint32_t variable : variables)
        out.push_back(fmt::format("x_{}", variable));
    return out;
}

// The run keeps a trailing blank after the last attribute, so it can stand directly before the
// next token. An empty span gives empty text.
std::string attribute_run(std::span<const std::string> attributes) {
    std::string out;
    for (const std::string& attribute : attributes) {
        out += attribute;
        out += ' ';
    }
    return out;
}

std::vector<std::string> qualified_names(std::string_view prefix,
                                         std::span<const std::string> names) {
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const std::string& name : names)
        out.push_back(fmt::format("{}.{}", prefix, name));
    return out;
}

std::string joined(std::span<const std::string> items, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += separator;
        text += items[i];
    }
    return text;
}

std::string comma_list(std::span<const std::string> items) {
    return joined(items, ", ");
}

// Unlike joined, this puts the separator before every item, the first included. An empty span
// leaves the text unchanged.
void append_comma_separated(std::span<const std::string> items, std::string& text) {
    for (const std::string& item : items) {
        text += ", ";
        text += item;
    }
}

std::string lean_type_argument(std::string_view lean_type) {
    // "Nat" is returned as it is, while "List Nat" becomes "(List Nat)". Only a space counts as a
    // blank here.
    if (lean_type.find(' ') == std::string_view::npos) return std::string(lean_type);
    return fmt::format("({})", lean_type);
}

std::string single_line_text(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes 0x00 to 0x1f and 0x7f become blanks. Bytes 0x80 and above are kept, so UTF-8
        // sequences pass through whole.
        if (byte < 0x20 || byte == 0x7f) c = ' ';
    }
    return out;
}

std::string json_string_literal(std::string_view text) {
    std::string json;
    platform::json::Writer writer(json);
    writer.string(text);
    if (!writer.status()) panic("strings serialize");
    if (json.find('\x7f') == std::string::npos) return json;
    std::string out;
    out.reserve(json.size());
    for (const char c : json) {
        if (c == '\x7f') {
            out += "\\u007f";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace vorpa::codegen
