/*
 * Tests the small text helpers shared by the back ends: hex and C byte literals, variable names,
 * lists joined with separators, bracketing of Lean type arguments, and JSON string literals. Most
 * helpers are checked on empty input too, where they give empty text or leave the target
 * unchanged.
 */
#include "codegen/core/text_forms.h"

#include <gtest/gtest.h>

namespace vorpa::codegen {
namespace {

using Texts = std::vector<std::string>;

// Each byte is two zero-padded lower-case hex digits, both in the joined run and after 0x.
TEST(TextForms, Bytes) {
    const std::vector<std::uint8_t> bytes = {0x00, 0x0a, 0x7f, 0xff};
    EXPECT_EQ(hex_text(bytes), "000a7fff");
    EXPECT_EQ(c_byte_literals(bytes), (Texts{"0x00", "0x0a", "0x7f", "0xff"}));
    EXPECT_EQ(hex_text({}), "");
    EXPECT_EQ(c_byte_literals({}), Texts{});
}

TEST(TextForms, Lists) {
    // The largest uint32 is still written in full decimal.
    const std::vector<std::uint32_t> variables = {0, 7, 4294967295u};
    EXPECT_EQ(variable_names(variables), (Texts{"x_0", "x_7", "x_4294967295"}));

    const Texts words = {"static", "inline"};
    // Each word is followed by a space, so the run can stand directly before a declaration.
    EXPECT_EQ(attribute_run(words), "static inline ");
    EXPECT_EQ(qualified_names("Foo", words), (Texts{"Foo.static", "Foo.inline"}));
    std::string continued = "w";
    // ", " goes before each word, so the list continues text that is already there.
    append_comma_separated(words, continued);
    EXPECT_EQ(continued, "w, static, inline");
    EXPECT_EQ(joined(words, " or "), "static or inline");
    EXPECT_EQ(joined(Texts{"one"}, ", "), "one");
    EXPECT_EQ(comma_list(words), "static, inline");

    EXPECT_EQ(attribute_run({}), "");
    EXPECT_EQ(joined({}, ", "), "");
    EXPECT_EQ(comma_list({}), "");
    EXPECT_EQ(qualified_names("Foo", {}), Texts{});
    std::string unchanged = "w";
    append_comma_separated({}, unchanged);
    EXPECT_EQ(unchanged, "w");
}

TEST(TextForms, LeanTypeArgument) {
    // One word or already bracketed text is kept as is, and text with spaces is wrapped in
    // parentheses so it reads as a single argument.
    EXPECT_EQ(lean_type_argument("Nat"), "Nat");
    EXPECT_EQ(lean_type_argument("Option Nat"), "(Option Nat)");
    EXPECT_EQ(lean_type_argument("Nat → (Option Nat) → Bool"), "(Nat → (Option Nat) → Bool)");
    EXPECT_EQ(lean_type_argument("(Nat)"), "(Nat)");
    EXPECT_EQ(lean_type_argument(""), "");
}

TEST(TextForms, JsonStringLiteral) {
    EXPECT_EQ(json_string_literal("plain"), "\"plain\"");
    EXPECT_EQ(json_string_literal("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
    EXPECT_EQ(json_string_literal("del \x7f and \x7f"), "\"del \\u007f and \\u007f\"");
}

}  // namespace
}  // namespace vorpa::codegen
