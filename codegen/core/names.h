#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// How Lean names become identifiers, file names and C symbols. Every function is pure and
// total. Inputs are UTF-8; a byte sequence that is not UTF-8 reads as U+FFFD.
namespace vorpa::codegen {

// The parts of a Lean name between dots. A dot between « and » belongs to its component and
// the guillemets are dropped. Always at least one component; components may be empty.
std::vector<std::string> lean_name_components(std::string_view name);

// The last of the name's components as `lean_name_components` gives them: Svc.Cart.add gives
// add, Svc.«get.it» gives get.it.
std::string last_name_component(std::string_view name);

// The runs of alphanumeric characters of a name, split further where the letter case turns
// (getX -> get, X; JSONValue -> JSON, Value). UInt, USize and ISize stay one word.
std::vector<std::string> split_words(std::string_view name);

// Every character that is not an ASCII letter or digit as "u" and its hex code point.
std::string escape_word(std::string_view text);

// "_bang", "_prime" and "_opt" for each `!`, `'` and `?` of the name, in order.
std::string special_suffix(std::string_view name);

// The three case styles. Each result holds only ASCII letters, digits and "_", is never
// empty and never starts with a digit.
std::string snake_case(std::string_view name);
std::string pascal_case(std::string_view name);
std::string camel_case(std::string_view name);

// The PascalCase forms of the components concatenated; a form that starts with "_" gets an
// "X" before it so the parts stay readable (Foo, 2d, bar -> FooX_2dBar). The result starts
// with an upper-case letter, as Go's exported names must: the escape of a letter beyond ASCII
// ("u" and its code point) and the word of a name like `?` ("opt") would not.
std::string pascal_case_path(std::span<const std::string> components);

// The name with a leading ASCII lower-case letter made upper-case.
std::string upper_first_letter(std::string name);

// The C host-API name of Lean name components: their snake_case forms joined with "_".
std::string c_api_name(std::span<const std::string> components);

// The file-name form of a module name: dots become "-", characters other than ASCII
// letters, digits and "_" become "+hex+". Letter case is kept.
std::string module_file_name(std::string_view module);

// The C symbol of a declaration: "l_", then "_" doubled, a dot as "_d", other non-ASCII-
// alphanumeric characters as "_x" hex "_". Distinct names give distinct symbols.
std::string mangle_c_symbol(std::string_view name);

// Appends the text with every character that is not an ASCII letter or digit as one "_";
// the lower form also lower-cases ASCII letters.
void push_ident_chars(std::string_view text, std::string& out);
void push_lower_ident_chars(std::string_view text, std::string& out);
std::string ident_chars(std::string_view text);
std::string lower_ident_chars(std::string_view text);

}  // namespace vorpa::codegen
