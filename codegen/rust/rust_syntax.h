#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bir/code.h"
#include "driver/records/interface.h"

// The small text rules that every writer of generated Rust shares: identifiers safe against
// Rust's keywords, string and byte-string literals, the Rust type of a Bridge IR type, and the
// size of a constructor's scalar area. None fails.
namespace vorpa::codegen::rust {

// Whether the whole text is one of Rust's 52 keywords (strict, reserved and weak ones).
bool is_rust_keyword(std::string_view text);

// "_", "self", "Self", "crate" and "super" get one "_" appended; any other keyword becomes a
// raw identifier "r#{}"; every other text is unchanged.
std::string rust_identifier(std::string_view text);

// rust_identifier of the snake_case, or of the PascalCase, of a name or component.
std::string rust_snake_identifier(std::string_view name);
std::string rust_type_identifier(std::string_view name);

// The identifier without the "r#" of a raw identifier.
std::string without_raw_prefix(std::string_view identifier);

// `base` unless `taken` holds it, else the first of "{}{}{}" (base without "r#", separator,
// 1, 2, ...) that `taken` does not hold.
std::string numbered_name(std::string_view base, std::string_view separator,
                          const std::function<bool(const std::string&)>& taken);

// The text as a Rust string literal, escaped as Rust's debug rendering of a string does.
std::string rust_string_literal(std::string_view text);

// Text from Lean for a line comment or doc comment: every character that the literal form
// escapes (line breaks, other controls, bidirectional and invisible format characters) as
// \u{...}, so the text stays on the comment's one line and reads as it is.
std::string rust_comment_text(std::string_view text);

// "None", or "Some({})" with the text as a string literal.
std::string rust_option_literal(const std::optional<std::string>& text);

// "&[{}]" with the texts as string literals, joined by ", ".
std::string rust_str_slice_literal(std::span<const std::string> texts);

// A byte-string literal b"..." of the text's UTF-8 bytes.
std::string rust_byte_string_literal(std::string_view text);

// An expression for `words` machine words plus `bytes` bytes: a plain decimal without words,
// else in terms of ::core::mem::size_of::<usize>(), so that one text serves every word size.
std::string rust_size_expr(std::uint32_t words, std::uint32_t bytes);

// "f64", "f32", "u8", "u16", "u32", "u64", "usize", or "Obj" for every object type.
std::string_view ir_rust_type(bir::IrType type);

// The suffix of the runtime's scalar field accessors ("uint8", "float", ...): none for usize
// and the object types.
std::optional<std::string_view> ir_accessor_suffix(bir::IrType type);

// One "{mut }x_{var}: {type}" per parameter, in order.
std::vector<std::string> rust_param_list(std::span<const bir::Param> params, bool mutable_params);

// One Rust field name per constructor field: rust_identifier of its snake_case name.
std::vector<std::string> rust_field_names(std::span<const driver::FieldDecl> fields);

}  // namespace vorpa::codegen::rust
