#pragma once

#include <string>
#include <string_view>

namespace vorpa::platform {

// The double-quoted, escaped form in which texts from outside are shown to people:
// \0 \t \r \n \\ \" as such, combining marks and characters that are not printable as
// \u{hex}, everything else unchanged. Bytes that are not UTF-8 show as \u{fffd}.
std::string quote_text(std::string_view text);

// Whether quote_text shows the character as \u{hex}: it is not printable, or it combines with
// the character before it. Rust's debug rendering of a string escapes the same characters.
bool shows_escaped(char32_t c);

// A text for a terminal, unquoted: line feeds and tabs stay, and every other character that
// is not printable (ESC and the other controls, bidirectional and other format characters,
// line separators) becomes \u{hex}, so that no text from a project moves the cursor, colours
// the terminal or reorders what it shows. Bytes that are not UTF-8 show as \u{fffd}.
std::string terminal_text(std::string_view text);

// Whether a character can be shown as it is: not a control, format, private-use, unassigned
// or separator character (the space excepted), nor a surrogate.
bool is_printable(char32_t c);

// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Decodes the UTF-8 character at `pos` and advances `pos` past it. Where the bytes there
// are not valid UTF-8, sets `valid` to false and advances past the maximal ill-formed
// prefix (at least one byte), so that each such run is replaced by one U+FFFD.
char32_t decode_utf8(std::string_view text, std::size_t& pos, bool& valid);

// Appends the UTF-8 encoding of a code point.
void append_utf8(std::string& out, char32_t code_point);

// The number of characters, each maximal ill-formed byte sequence counting as one (the U+FFFD
// that stands for it).
std::size_t character_count(std::string_view text);

// Whether the bytes are well-formed UTF-8 throughout.
bool is_utf8(std::string_view bytes);

// Whether the code point has the Unicode White_Space property (tab, line feed, carriage
// return, space, no-break space, ...; not the byte-order mark).
bool is_white_space(char32_t code_point);

// The text without leading and trailing white space; bytes that are not UTF-8 are not white
// space.
std::string_view trim_white_space(std::string_view text);

// The text without trailing white space; leading white space stays.
std::string_view trim_end_white_space(std::string_view text);

}  // namespace vorpa::platform
