/*
 * Turns Lean names into target identifiers, file names and C symbols. Text is decoded UTF-8 by
 * UTF-8 into code points. Characters are classified by ICU properties and case-mapped with ICU in
 * the root locale. `split_words` feeds the three case styles. Those styles then escape non-ASCII
 * characters as "u" plus hex and finish with `identifier_start`. The other helpers escape
 * character by character without splitting into words.
 */
#include "codegen/core/names.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <fmt/format.h>

#include <iterator>
#include <utility>

#include "codegen/core/ascii.h"
#include "platform/panic.h"
#include "platform/text.h"

namespace vorpa::codegen {
namespace {

// The validity flag is ignored; each call moves `pos` past one character.
std::u32string decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        bool valid;
        out.push_back(platform::decode_utf8(text, pos, valid));
    }
    return out;
}

// Calls `each` with every character of the text.
template <typename F>
void for_each_char(std::string_view text, F&& each) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        bool valid;
        each(platform::decode_utf8(text, pos, valid));
    }
}

bool is_alphanumeric(char32_t c) {
    const auto code = static_cast<UChar32>(c);
    // Alphabetic property, or number categories Nd, Nl and No, so a character like ² counts as a
    // word character.
    return u_isUAlphabetic(code) ||
           (U_GET_GC_MASK(code) & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

bool is_uppercase(char32_t c) {
    return u_isUUppercase(static_cast<UChar32>(c));
}

bool is_lowercase(char32_t c) {
    return u_isULowercase(static_cast<UChar32>(c));
}

// Lower-case hex with no prefix or padding: é (U+00E9) gives "e9".
void append_hex(std::string& out, char32_t c) {
    fmt::format_to(std::back_inserter(out), "{:x}", static_cast<std::uint32_t>(c));
}

// Full case mappings in the root locale, so the result never depends on the machine's locale.
enum class Case { Lower, Upper };

// Full mappings can change length; upper-casing ß gives "SS".
std::string map_case(std::string_view text, Case to) {
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    UErrorCode error = U_ZERO_ERROR;
    const icu::StringPiece source(text.data(), static_cast<int32_t>(text.size()));
    if (to == Case::Lower) {
        icu::CaseMap::utf8ToLower("", 0, source, sink, nullptr, error);
    } else {
        icu::CaseMap::utf8ToUpper("", 0, source, sink, nullptr, error);
    }
    // A failure here is treated as a program fault, not a user error.
    if (U_FAILURE(error)) {
        panic(fmt::format("case mapping failed: {}", u_errorName(error)));
    }
    return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so replaced text is never scanned again.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The last rule shared by the case styles: never empty, never led by a digit.
std::string identifier_start(std::string text) {
    // Covers an empty name, for which snake_case gives "_".
    if (text.empty()) return "_";
    // A leading digit gets a "_", so "2d" becomes "_2d".
    if (is_ascii_digit(static_cast<unsigned char>(text.front()))) return "_" + text;
    return text;
}

template <bool kLower>
void push_ident(std::string_view text, std::string& out) {
    for_each_char(text, [&](char32_t c) {
        // Each non-ASCII code point becomes a single "_", so "a-é" gives "a__".
        if (!is_ascii_alphanumeric(c)) {
            out += '_';
        } else if (kLower && c >= U'A' && c <= U'Z') {
            out += static_cast<char>(c - U'A' + U'a');
        } else {
            out += static_cast<char>(c);
        }
    });
}

}  // namespace

std::vector<std::string> lean_name_components(std::string_view name) {
    std::vector<std::string> components;
    std::string current;
    bool quoted = false;
    // Dots between « and » stay in the component and the guillemets are dropped: Svc.«get.it»
    // gives [Svc, get.it]. A » outside quotes is kept as text, and an unclosed « quotes to the
    // end.
    for_each_char(name, [&](char32_t c) {
        if (!quoted && c == U'.') {
            components.push_back(std::move(current));
            current.clear();
        } else if (!quoted && c == U'«') {
            quoted = true;
        } else if (quoted && c == U'»') {
            quoted = false;
        } else {
            platform::append_utf8(current, c);
        }
    });
    // The final push makes "" give one empty component and "a." give [a, ""].
    components.push_back(std::move(current));
    return components;
}

std::string last_name_component(std::string_view name) {
    // back() always has an element, since there is at least one component.
    return std::move(lean_name_components(name).back());
}

std::vector<std::string> split_words(std::string_view name) {
    std::string text(name);
    // Without this rewrite the case-turn rule would split UInt64 into U and Int64. After it,
    // UInt64 stays one word, spelled "Uint64".
    replace_all(text, "UInt", "Uint");
    replace_all(text, "USize", "Usize");
    replace_all(text, "ISize", "Isize");
    const std::u32string chars = decode(text);

    std::vector<std::string> words;
    std::string current;
    const auto end_word = [&] {
        if (!current.empty()) {
            words.push_back(std::move(current));
            current.clear();
        }
    };
    for (std::size_t k = 0; k < chars.size(); ++k) {
        const char32_t c = chars[k];
        if (!is_alphanumeric(c)) {
            end_word();
            continue;
        }
        // A word ends before an upper-case letter that follows a lower-case letter or digit (getX
        // gives get, X; x2Y gives x2, Y). It also ends before one that precedes a lower-case
        // letter (JSONValue gives JSON, Value).
        if (is_uppercase(c) && !current.empty()) {
            const bool after_lower =
                k > 0 && (is_lowercase(chars[k - 1]) || is_ascii_digit(chars[k - 1]));
            const bool before_lower = k + 1 < chars.size() && is_lowercase(chars[k + 1]);
            if (after_lower || before_lower) end_word();
        }
        platform::append_utf8(current, c);
    }
    end_word();
    return words;
}

std::string escape_word(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for_each_char(text, [&](char32_t c) {
        // Non-ASCII characters are escaped: é gives "ue9".
        if (is_ascii_alphanumeric(c)) {
            out += static_cast<char>(c);
        } else {
            out += 'u';
            append_hex(out, c);
        }
    });
    return out;
}

std::string special_suffix(std::string_view name) {
    std::string out;
    // The scan is byte by byte; any other punctuation adds nothing.
    for (const char c : name) {
        switch (c) {
            case '!':
                out += "_bang";
                break;
            case '\'':
                out += "_prime";
                break;
            case '?':
                out += "_opt";
                break;
            default:
                break;
        }
    }
    return out;
}

// For getX?, the words get and X become "get_x", and the suffix makes it "get_x_opt".
std::string snake_case(std::string_view name) {
    std::string out;
    const std::vector<std::string> words = split_words(name);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += '_';
        out += escape_word(map_case(words[i], Case::Lower));
    }
    out += special_suffix(name);
    return identifier_start(std::move(out));
}

// Only each word's first code point is upper-cased; the rest keeps its case. For getX?, the words
// give "GetX", and the suffix loses its underscores to give "GetXopt".
std::string pascal_case(std::string_view name) {
    std::string joined;
    for (const std::string& word : split_words(name)) {
        std::size_t rest = 0;
        bool valid;
        // Decoding the first code point yields its byte length in `rest`.
        platform::decode_utf8(word, rest, valid);
        joined += map_case(std::string_view(word).substr(0, rest), Case::Upper);
        joined.append(word, rest);
    }
    // Escaping happens after joining, so non-ASCII characters become "u" and hex inside the word.
    std::string out = escape_word(joined);
    for (const char c : special_suffix(name)) {
        if (c != '_') out += c;
    }
    return identifier_start(std::move(out));
}

std::string camel_case(std::string_view name) {
    // pascal_case never returns an empty string, so front() is safe.
    std::string out = pascal_case(name);
    // The PascalCase form is plain ASCII, so lower-casing its first character is ASCII too.
    char& first = out.front();
    if (first >= 'A' && first <= 'Z') first = static_cast<char>(first - 'A' + 'a');
    return out;
}

std::string pascal_case_path(std::span<const std::string> components) {
    std::string out;
    for (const std::string& component : components) {
        const std::string part = pascal_case(component);
        if (part.front() == '_') out += 'X';
        out += part;
    }
    return upper_first_letter(std::move(out));
}

std::string upper_first_letter(std::string name) {
    if (!name.empty() && name.front() >= 'a' && name.front() <= 'z')
        name.front() = static_cast<char>(name.front() - 'a' + 'A');
    return name;
}

// [Svc, getX] gives "svc_get_x".
std::string c_api_name(std::span<const std::string> components) {
    std::string out;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) out += '_';
        out += snake_case(components[i]);
    }
    return out;
}

std::string module_file_name(std::string_view module) {
    std::string out;
    out.reserve(module.size());
    for_each_char(module, [&](char32_t c) {
        // "A.b-c" gives "A-b+2d+c"; letter case is kept, which is why module names are checked for
        // case-only clashes.
        if (is_ascii_alphanumeric(c) || c == U'_') {
            out += static_cast<char>(c);
        } else if (c == U'.') {
            out += '-';
        } else {
            out += '+';
            append_hex(out, c);
            out += '+';
        }
    });
    return out;
}

std::string mangle_c_symbol(std::string_view name) {
    // "Foo.bar_baz" gives "l_Foo_dbar__baz". Doubling "_" keeps a real underscore apart from the
    // "_d" and "_x" escapes.
    std::string out = "l_";
    out.reserve(name.size() + 2);
    for_each_char(name, [&](char32_t c) {
        if (is_ascii_alphanumeric(c)) {
            out += static_cast<char>(c);
        } else if (c == U'.') {
            out += "_d";
        } else if (c == U'_') {
            out += "__";
        } else {
            out += "_x";
            append_hex(out, c);
            out += '_';
        }
    });
    return out;
}

void push_ident_chars(std::string_view text, std::string& out) {
    push_ident<false>(text, out);
}

void push_lower_ident_chars(std::string_view text, std::string& out) {
    push_ident<true>(text, out);
}

std::string ident_chars(std::string_view text) {
    std::string out;
    push_ident_chars(text, out);
    return out;
}

std::string lower_ident_chars(std::string_view text) {
    std::string out;
    push_lower_ident_chars(text, out);
    return out;
}

}  // namespace vorpa::codegen
