#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

// The ASCII character classes and identifier forms that identifiers, paths and names of
// generated code are checked and built with. A `char` converts as it is: a byte above 0x7f is
// in no class.
namespace vorpa::codegen {

constexpr bool is_ascii_digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

constexpr bool is_ascii_letter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

constexpr bool is_ascii_alphanumeric(char32_t c) {
    return is_ascii_letter(c) || is_ascii_digit(c);
}

// An ASCII letter or "_", then letters, digits and "_": what C, Python and Swift take as an
// identifier before their reserved words.
constexpr bool is_ascii_identifier(std::string_view text) {
    return !text.empty() && !is_ascii_digit(text.front()) &&
           std::ranges::all_of(text, [](char c) { return is_ascii_alphanumeric(c) || c == '_'; });
}

// Whether each part of the text between dots, an empty one included, is what `is_part` accepts.
template <typename IsPart>
constexpr bool all_dotted_parts(std::string_view text, IsPart is_part) {
    while (true) {
        const std::size_t dot = text.find('.');
        if (!is_part(text.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        text.remove_prefix(dot + 1);
    }
}

}  // namespace vorpa::codegen
