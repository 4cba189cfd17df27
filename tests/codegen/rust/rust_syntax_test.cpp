/*
 * Checks the exact text the Rust back end writes for identifiers, string, byte-string, option and
 * slice literals, comment text, size expressions, and the Rust types and parameter lists of IR
 * values. Each test compares whole strings, so any change to escaping, spacing or separators in
 * these helpers shows up here.
 */
#include "codegen/rust/rust_syntax.h"

#include <gtest/gtest.h>

namespace vorpa::codegen::rust {
namespace {

// The underscore and the path words self, Self, crate and super cannot be raw identifiers in Rust,
// so they take a suffix. Other keywords such as type, gen and yield take the r# prefix. Names that
// differ from a keyword only in case or length pass unchanged.
TEST(RustSyntax, IdentifiersEscapeKeywords) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"_", "__"},         {"self", "self_"},  {"Self", "Self_"}, {"crate", "crate_"},
        {"super", "super_"}, {"type", "r#type"}, {"gen", "r#gen"},  {"yield", "r#yield"},
        {"Type", "Type"},    {"types", "types"}, {"x", "x"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(rust_identifier(text), expected) << text;
    // union counts as no keyword here, since Rust accepts it as an ordinary identifier outside a
    // union declaration.
    EXPECT_TRUE(is_rust_keyword("unsafe"));
    EXPECT_FALSE(is_rust_keyword("union"));
    // The snake form lowers "Type" to "type" first and only then escapes the keyword, giving
    // r#type; the type form joins snake words into upper camel case.
    EXPECT_EQ(rust_snake_identifier("Type"), "r#type");
    EXPECT_EQ(rust_type_identifier("my_value"), "MyValue");
}

TEST(RustSyntax, StringLiteralsReadBackAsTheText) {
    EXPECT_EQ(rust_string_literal(""), "\"\"");
    EXPECT_EQ(rust_string_literal("a\"b\\c"), "\"a\\\"b\\\\c\"");
    // Tab, carriage return, newline and NUL take the short escapes \t, \r, \n and \0.
    EXPECT_EQ(rust_string_literal("t\tr\rn\n0" + std::string(1, '\0')), "\"t\\tr\\rn\\n0\\0\"");
    // Printable non-ASCII characters stay as their UTF-8 text, not escapes.
    EXPECT_EQ(rust_string_literal("it's é → ◾"), "\"it's é → ◾\"");
    EXPECT_EQ(rust_string_literal("\x01\x7f"), "\"\\u{1}\\u{7f}\"");
    EXPECT_EQ(rust_string_literal("e\xcc\x81"), "\"e\\u{301}\"");  // a combining accent
    // As Rust's {:?} writes them: a no-break space, a private-use character, a soft hyphen
    // and a right-to-left override are escaped.
    EXPECT_EQ(rust_string_literal("a\xc2\xa0" "b\xee\x80\x80\xc2\xad\xe2\x80\xae"),
              "\"a\\u{a0}b\\u{e000}\\u{ad}\\u{202e}\"");
    // Absent and empty differ: nullopt gives None, while an empty string gives Some("").
    EXPECT_EQ(rust_option_literal(std::nullopt), "None");
    EXPECT_EQ(rust_option_literal(std::string()), "Some(\"\")");
    const std::vector<std::string> none, one = {"a"}, two = {"a", "b"};
    // Elements are joined by ", " inside &[...], so no elements give &[].
    EXPECT_EQ(rust_str_slice_literal(none), "&[]");
    EXPECT_EQ(rust_str_slice_literal(one), "&[\"a\"]");
    EXPECT_EQ(rust_str_slice_literal(two), "&[\"a\", \"b\"]");
}

// Lean text in a comment stays on the comment's line and reads as it is.
TEST(RustSyntax, CommentTextEscapesWhatEndsOrTurnsALine) {
    EXPECT_EQ(rust_comment_text("Nat →\n    Nat */ `x` \"\"\""),
              "Nat →\\u{a}    Nat */ `x` \"\"\"");
    EXPECT_EQ(rust_comment_text("a\rb\xe2\x80\xa8" "c\xe2\x80\xae" "d"),
              "a\\u{d}b\\u{2028}c\\u{202e}d");
}

// Printable ASCII passes unchanged, and tab, newline, carriage return, quote and backslash take
// short escapes. Every other byte becomes \xNN with two lower-case hex digits, so each byte of a
// multi-byte UTF-8 character is escaped on its own.
TEST(RustSyntax, ByteStringsEscapeEveryByteOutsidePrintableAscii) {
    EXPECT_EQ(rust_byte_string_literal(""), "b\"\"");
    EXPECT_EQ(rust_byte_string_literal("\t\n\r\"\\"), "b\"\\t\\n\\r\\\"\\\\\"");
    EXPECT_EQ(rust_byte_string_literal("\xc3\xa9"), "b\"\\xc3\\xa9\"");
    // The length argument keeps the embedded NUL; built from a plain C string the text would stop
    // at it.
    EXPECT_EQ(rust_byte_string_literal(std::string("a\0\x7f", 3)), "b\"a\\x00\\x7f\"");
}

// rust_size_expr(words, bytes) multiplies the word count by size_of::<usize>() so the size follows
// the target's word width. A zero part is dropped and a factor of 1 is omitted: (3, 8) gives "3 *
// word + 8", (1, 0) gives the bare word term, and (0, 0) gives "0".
TEST(RustSyntax, SizeExpressionsCountWordsAtCompileTime) {
    const std::string word = "::core::mem::size_of::<usize>()";
    EXPECT_EQ(rust_size_expr(0, 0), "0");
    EXPECT_EQ(rust_size_expr(0, 12), "12");
    EXPECT_EQ(rust_size_expr(1, 0), word);
    EXPECT_EQ(rust_size_expr(1, 3), word + " + 3");
    EXPECT_EQ(rust_size_expr(2, 0), "2 * " + word);
    EXPECT_EQ(rust_size_expr(3, 8), "3 * " + word + " + 8");
}

TEST(RustSyntax, TypesAndParameters) {
    using bir::IrType;
    EXPECT_EQ(ir_rust_type(IrType::Float), "f64");
    EXPECT_EQ(ir_rust_type(IrType::USize), "usize");
    // Every object-like IR type, Void included, maps to Obj and has no accessor suffix.
    for (const IrType type :
         {IrType::Erased, IrType::Object, IrType::TObject, IrType::Tagged, IrType::Void}) {
        EXPECT_EQ(ir_rust_type(type), "Obj");
        EXPECT_FALSE(ir_accessor_suffix(type));
    }
    EXPECT_EQ(ir_accessor_suffix(IrType::UInt8), "uint8");
    EXPECT_FALSE(ir_accessor_suffix(IrType::USize));
    // Parameters are named x_ plus their variable number, so variable 3 becomes x_3. The second
    // argument alone decides mut: with true every parameter is written mut whatever its own third
    // field, and with false none is.
    const std::vector<bir::Param> params = {{3, IrType::Object, false}, {4, IrType::UInt8, true}};
    EXPECT_EQ(rust_param_list(params, true),
              (std::vector<std::string>{"mut x_3: Obj", "mut x_4: u8"}));
    EXPECT_EQ(rust_param_list(params, false), (std::vector<std::string>{"x_3: Obj", "x_4: u8"}));
    std::vector<driver::FieldDecl> fields(2);
    fields[0].name = "type";
    fields[1].name = "someField";
    // Field names are turned into snake case and then keyword-escaped: someField becomes
    // some_field, and type becomes r#type.
    EXPECT_EQ(rust_field_names(fields), (std::vector<std::string>{"r#type", "some_field"}));
}

}  // namespace
}  // namespace vorpa::codegen::rust
