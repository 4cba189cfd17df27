/*
 * Turns text from Lean and the configuration into pieces of Go source, and scans Go code for uses
 * of a package. `go_string_content` and `go_format_content` share one escaping loop, which they
 * call with the format flag off and on, while `go_comment_text` only blanks control characters.
 * `emit_go` and `go_block` hand blocks to the core block writer with a tab as the indent.
 * `go_code_uses` reads the code once, skipping comments and string literals, and stops at the
 * first `package.` that no identifier character precedes.
 */
#include "codegen/go/go_text.h"

#include <fmt/format.h>

namespace vorpa::codegen::go {
namespace {

constexpr std::string_view kGoIndent = "\t";

// Bytes 0 to 31 and DEL; bytes of 0x80 and above, which make up UTF-8 sequences, are not control
// characters here and pass through unchanged.
bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

// Any byte of 0x80 or above counts, so a non-ASCII identifier that ends just before `pkg.` also
// rejects the match.
bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Escapes byte by byte: a newline becomes the four characters \x0a, and `a%b` becomes `a%%b` only
// when `format` is set.
std::string escaped(std::string_view text, bool format) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (is_control(c)) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
        } else if (c == '%' && format) {
            out += "%%";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

void emit_go(std::string& out, std::string_view block, Holes holes) {
    BlockWriter(out, kGoIndent).emit(block, holes);
}

std::string go_block(std::string_view block, Holes holes) {
    return block_text(block, holes, kGoIndent);
}

std::string go_comment_text(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // The tab is kept because it cannot end a line comment; a newline or carriage return
        // becomes a blank, so the text stays on one comment line.
        if (is_control(c) && c != '\t') c = ' ';
    }
    return out;
}

std::string go_string_content(std::string_view text) {
    return escaped(text, false);
}

std::string go_format_content(std::string_view text) {
    return escaped(text, true);
}

bool go_code_uses(std::string_view code, std::string_view package) {
    const std::string token = std::string(package) + ".";
    std::size_t i = 0;
    while (i < code.size()) {
        // Dispatched on the one character first: the file is read four times, once per package.
        const char c = code[i];
        const char next = i + 1 < code.size() ? code[i + 1] : '\0';
        if (c == '/' && next == '/') {
            // A line comment runs to the newline, which the next pass reads as an ordinary
            // character; with no newline the rest is comment, so no use can follow.
            i = code.find('\n', i);
            if (i == std::string_view::npos) return false;
        } else if (c == '/' && next == '*') {
            // An unterminated block comment covers the rest of the code, so the answer is false.
            i = code.find("*/", i + 2);
            if (i == std::string_view::npos) return false;
            i += 2;
        } else if (c == '"' || c == '`') {
            const char quote = code[i++];
            // A literal stops at its closing quote or at a newline; in a double-quoted literal a
            // backslash skips the next character, so `\"` does not close it, while a backquoted
            // literal has no escapes.
            while (i < code.size() && code[i] != quote && code[i] != '\n')
                i += (quote == '"' && code[i] == '\\') ? 2 : 1;
            // Steps past the closing quote or newline; if the scan ran past the end, the loop
            // ends.
            ++i;
        } else if (c == token.front() && code.substr(i, token.size()) == token &&
                   (i == 0 || !is_identifier_char(code[i - 1]))) {
            return true;
        } else {
            ++i;
        }
    }
    return false;
}

}  // namespace vorpa::codegen::go
