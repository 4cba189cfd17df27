/*
 * Implements the text rules that the Rust writers share: identifier escaping against a fixed
 * keyword table, numbering to avoid name collisions, string, byte-string and comment escaping,
 * word-size expressions, and the mapping from Bridge IR types to Rust types. The functions are
 * pure and return new strings. rust_snake_identifier, rust_type_identifier and rust_field_names
 * pass every name through rust_identifier, and the option and slice literals reuse
 * rust_string_literal's escaping.
 */
#include "codegen/rust/rust_syntax.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "codegen/core/names.h"
#include "platform/text.h"

namespace vorpa::codegen::rust {

namespace {

// The table holds strict, reserved and weak keywords together; it is searched linearly, so its
// order does not matter.
constexpr std::array<std::string_view, 52> kKeywords = {
    "as",       "async",  "await",  "break",    "const",   "continue", "crate", "dyn",   "else",
    "enum",     "extern", "false",  "fn",       "for",     "gen",      "if",    "impl",  "in",
    "let",      "loop",   "match",  "mod",      "move",    "mut",      "pub",   "ref",   "return",
    "self",     "Self",   "static", "struct",   "super",   "trait",    "true",  "type",  "unsafe",
    "use",      "where",  "while",  "abstract", "become",  "box",      "do",    "final", "macro",
    "override", "priv",   "try",    "typeof",   "unsized", "virtual",  "yield",
};

}  // namespace

bool is_rust_keyword(std::string_view text) {
    return std::find(kKeywords.begin(), kKeywords.end(), text) != kKeywords.end();
}

std::string rust_identifier(std::string_view text) {
    // Rust allows none of these five as a raw identifier, so each gets a trailing underscore
    // instead: "self" becomes "self_", and "_" becomes "__".
    if (text == "_" || text == "self" || text == "Self" || text == "crate" || text == "super") {
        return std::string(text) + "_";
    }
    // Any other keyword becomes raw, e.g. "match" gives "r#match".
    if (is_rust_keyword(text)) return "r#" + std::string(text);
    return std::string(text);
}

std::string rust_snake_identifier(std::string_view name) {
    return rust_identifier(snake_case(name));
}

std::string rust_type_identifier(std::string_view name) {
    return rust_identifier(pascal_case(name));
}

std::string without_raw_prefix(std::string_view identifier) {
    return std::string(identifier.starts_with("r#") ? identifier.substr(2) : identifier);
}

std::string numbered_name(std::string_view base, std::string_view separator,
                          const std::function<bool(const std::string&)>& taken) {
    std::string candidate(base);
    // Numbering starts from the bare stem, because a suffixed name is no longer a keyword. With
    // separator "_" and "r#type" taken, the next candidate is "type_1".
    const std::string stem = without_raw_prefix(base);
    // `base` itself is tried first; the counter then rises from 1 until `taken` returns false.
    for (std::uint32_t counter = 1; taken(candidate); ++counter)
        candidate = fmt::format("{}{}{}", stem, separator, counter);
    return candidate;
}

std::string rust_comment_text(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        bool valid = true;
        // `valid` is not consulted; each decoded code point is either escaped or encoded again as
        // UTF-8.
        const char32_t c = platform::decode_utf8(text, pos, valid);
        if (platform::shows_escaped(c))
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else
            platform::append_utf8(out, c);
    }
    return out;
}

std::string rust_string_literal(std::string_view text) {
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < text.size()) {
        bool valid = true;
        const char32_t c = platform::decode_utf8(text, pos, valid);
        switch (c) {
            case '\\':
                out += "\\\\";
                continue;
            case '"':
                out += "\\\"";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case 0:
                out += "\\0";
                continue;
            default:
                break;
        }
        if (platform::shows_escaped(c)) {
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
            platform::append_utf8(out, c);
        }
    }
    return out + "\"";
}

std::string rust_option_literal(const std::optional<std::string>& text) {
    return text ? "Some(" + rust_string_literal(*text) + ")" : "None";
}

std::string rust_str_slice_literal(std::span<const std::string> texts) {
    std::string out = "&[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ", ";
        out += rust_string_literal(texts[i]);
    }
    return out + "]";
}

std::string rust_byte_string_literal(std::string_view text) {
    std::string out = "b\"";
    // Works on raw bytes without decoding, so a multi-byte UTF-8 character becomes one \x escape
    // per byte, e.g. é as \xc3\xa9.
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        switch (byte) {
            case 0x09:
                out += "\\t";
                break;
            case 0x0A:
                out += "\\n";
                break;
            case 0x0D:
                out += "\\r";
                break;
            case 0x22:
                out += "\\\"";
                break;
            case 0x5C:
                out += "\\\\";
                break;
            default:
                // Printable ASCII, other than the quote and backslash handled above, is copied as
                // it is. Other controls and bytes from 0x7F up get a two-digit hex escape, e.g.
                // NUL as \x00.
                if (byte >= 0x20 && byte <= 0x7E) {
                    out += ch;
                } else {
                    out += fmt::format("\\x{:02x}", byte);
                }
        }
    }
    return out + "\"";
}

std::string rust_size_expr(std::uint32_t words, std::uint32_t bytes) {
    constexpr std::string_view kWord = "::core::mem::size_of::<usize>()";
    // Without words the result is a plain decimal: (0, 16) gives "16", and (0, 0) gives "0".
    if (words == 0) return std::to_string(bytes);
    // One word is written without a factor. (2, 8) gives "2 * ::core::mem::size_of::<usize>() +
    // 8", and a zero byte count adds no term.
    std::string out = words == 1 ? std::string(kWord) : fmt::format("{} * {}", words, kWord);
    if (bytes != 0) out += fmt::format(" + {}", bytes);
    return out;
}

std::string_view ir_rust_type(bir::IrType type) {
    switch (type) {
        case bir::IrType::Float:
            return "f64";
        case bir::IrType::Float32:
            return "f32";
        case bir::IrType::UInt8:
            return "u8";
        case bir::IrType::UInt16:
            return "u16";
        case bir::IrType::UInt32:
            return "u32";
        case bir::IrType::UInt64:
            return "u64";
        case bir::IrType::USize:
            return "usize";
        default:
            return "Obj";
    }
}

std::optional<std::string_view> ir_accessor_suffix(bir::IrType type) {
    switch (type) {
        case bir::IrType::Float:
            return "float";
        case bir::IrType::Float32:
            return "float32";
        case bir::IrType::UInt8:
            return "uint8";
        case bir::IrType::UInt16:
            return "uint16";
        case bir::IrType::UInt32:
            return "uint32";
        case bir::IrType::UInt64:
            return "uint64";
        // USize and every object type fall here, so callers must handle the empty result.
        default:
            return std::nullopt;
    }
}

std::vector<std::string> rust_param_list(std::span<const bir::Param> params, bool mutable_params) {
    std::vector<std::string> out;
    out.reserve(params.size());
    for (const bir::Param& param : params) {
        // Names come from the parameter's variable number: mutable variable 3 of type UInt8 gives
        // "mut x_3: u8".
        out.push_back(fmt::format("{}x_{}: {}", mutable_params ? "mut " : "", param.var,
                                  ir_rust_type(param.ty)));
    }
    return out;
}

std::vector<std::string> rust_field_names(std::span<const driver::FieldDecl> fields) {
    std::vector<std::string> out;
    out.reserve(fields.size());
    for (const driver::FieldDecl& field : fields)
        out.push_back(rust_snake_identifier(field.name));
    return out;
}

}  // namespace vorpa::codegen::rust
