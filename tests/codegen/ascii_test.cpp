/*
 * Checks the ASCII predicates. An identifier starts with a letter or underscore and holds only
 * ASCII letters, digits and underscores. A dotted name passes only when every part between dots
 * passes, and bytes above 0x7f count as neither digit nor letter.
 */
#include "codegen/core/ascii.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace vorpa::codegen {
namespace {

TEST(Ascii, IdentifiersStartWithALetterOrUnderscore) {
    const std::pair<std::string_view, bool> rows[] = {
        {"point", true}, {"_Point2", true}, {"_", true},          {"x_1_y", true},
        {"", false},     {"2d", false},     {"a-b", false},       {"a.b", false},
        {"a b", false},  {"é", false},      {"Point\x80", false}, {"$x", false},
    };
    for (const auto& [text, identifier] : rows)
        EXPECT_EQ(is_ascii_identifier(text), identifier) << text;
}

TEST(Ascii, EveryDottedPartIsChecked) {
    // Empty parts fail, whether from a leading, trailing or doubled dot.
    const std::pair<std::string_view, bool> rows[] = {
        {"geo", true}, {"geo.Point", true}, {"a.b.c", true}, {"", false},      {".a", false},
        {"a.", false}, {"a..b", false},     {"a.2d", false}, {"a.b c", false},
    };
    for (const auto& [text, dotted] : rows)
        EXPECT_EQ(all_dotted_parts(text, is_ascii_identifier), dotted) << text;
}

// A byte above 0x7f, as a signed char, is in no class.
TEST(Ascii, HighBytesAreInNoClass) {
    // \xc3 is the first byte of é in UTF-8, so that identifier row fails for the same reason.
    for (const char c : std::string_view("\x80\xc3\xff")) {
        EXPECT_FALSE(is_ascii_digit(c));
        EXPECT_FALSE(is_ascii_letter(c));
        EXPECT_FALSE(is_ascii_alphanumeric(c));
    }
}

}  // namespace
}  // namespace vorpa::codegen
