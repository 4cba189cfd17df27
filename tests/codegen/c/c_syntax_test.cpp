/*
 * Unit tests of the C text helpers: identifier mangling, escaping in string literals and comments,
 * byte-array and numbered type-constant output, offset expressions, the mapping of IR types to C
 * types and box/unbox expressions, and name stems. Each test calls a pure function with literal
 * inputs and compares the exact text it returns.
 */
#include "codegen/c/c_syntax.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorpa::codegen::c {
namespace {

using Lines = std::vector<std::string>;

// Characters outside C identifier characters become '_', a leading digit gets a '_' prefix, and an
// empty or invalid-byte name becomes "_".
TEST(CSyntax, ProgramIdentifier) {
    const std::pair<std::string, std::string> cases[] = {
        {"my-app", "my_app"},    {"2fast", "_2fast"}, {"", "_"},
        {"caf\xc3\xa9", "caf_"},  // one character, one underscore
        {"a.b c", "a_b_c"},      {"\xff", "_"},       {"Ab9", "Ab9"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(c_program_identifier(name), expected) << name;
    }
}

// `?` is escaped so no trigraph can form. Control and non-ASCII bytes become three-digit octal
// escapes, e.g. é's bytes 0xc3 0xa9 become \303\251 and a newline becomes \012.
TEST(CSyntax, StringLiteral) {
    EXPECT_EQ(c_string_literal("a?b\n"), R"("a\?b\012")");
    EXPECT_EQ(c_string_literal("\"\\"), R"("\"\\")");
    EXPECT_EQ(c_string_literal("\xc3\xa9"), R"("\303\251")");
    EXPECT_EQ(c_string_literal(std::string("\0\x7f ~", 4)), R"("\000\177 ~")");
    EXPECT_EQ(c_string_literal(""), R"("")");
}

// A space goes between `*` and `/` in either order, so the text can neither close the comment
// early nor open a nested one.
TEST(CSyntax, CommentCannotEndOrNestEarly) {
    EXPECT_EQ(c_comment("a*/b/*c"), "/* a* /b/ *c */");
    EXPECT_EQ(c_comment("*/*/"), "/* * / * / */");
    EXPECT_EQ(c_comment("plain text"), "/* plain text */");
    EXPECT_EQ(c_comment(""), "/*  */");
}

// Empty input still gives a one-element {0} array, because standard C has no zero-length arrays.
// Bytes are written 16 per line, so 17 bytes take two lines.
TEST(CSyntax, ByteArray) {
    EXPECT_EQ(c_byte_array("e", {}), Lines{"static const uint8_t e[1] = {0};"});
    std::vector<std::uint8_t> bytes(17);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 15);
    EXPECT_EQ(c_byte_array("k", bytes),
              (Lines{"static const uint8_t k[] = {",
                     "    0x00, 0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78, 0x87, 0x96, 0xa5, "
                     "0xb4, 0xc3, 0xd2, 0xe1,",
                     "    0xf0,", "};"}));
}

// The counter is shared through TypeConstants, so equal byte contents still get separate
// constants, named prefix + "t_" + counter, with the length given as text.
TEST(CSyntax, TypeConstantsAreNumberedPerFile) {
    TypeConstants constants;
    const std::vector<std::uint8_t> bytes = {1, 2};
    const TypeConstant first = type_constant("p__", constants, bytes);
    const TypeConstant second = type_constant("p__", constants, bytes);
    EXPECT_EQ(first.name, "p__t_0");
    EXPECT_EQ(first.length, "2");
    EXPECT_EQ(second.name, "p__t_1");
    EXPECT_EQ(constants.counter, 2u);
    EXPECT_EQ(constants.lines,
              (Lines{"static const uint8_t p__t_0[] = {", "    0x01, 0x02,", "};",
                     "static const uint8_t p__t_1[] = {", "    0x01, 0x02,", "};"}));
}

// The first argument multiplies sizeof(size_t) and the second is added as bytes. A zero term is
// left out, and both zero gives "0".
TEST(CSyntax, ScalarOffset) {
    EXPECT_EQ(scalar_offset_text(2, 0), "2 * sizeof(size_t)");
    EXPECT_EQ(scalar_offset_text(0, 5), "5");
    EXPECT_EQ(scalar_offset_text(1, 4), "1 * sizeof(size_t) + 4");
    EXPECT_EQ(scalar_offset_text(0, 0), "0");
}

// UInt8 and UInt16 go through the generic vorpa_box with a size_t cast and come back with a cast.
// Every object-like IR type, Void included, maps to vorpa_obj and passes through unchanged.
TEST(CSyntax, TypesBoxingAndUnboxing) {
    struct Row {
        bir::IrType type;
        const char* c_type;
        const char* boxed;
        const char* unboxed;
    };
    const Row rows[] = {
        {bir::IrType::Float, "double", "vorpa_box_float(e)", "vorpa_unbox_float(e)"},
        {bir::IrType::Float32, "float", "vorpa_box_float32(e)", "vorpa_unbox_float32(e)"},
        {bir::IrType::UInt8, "uint8_t", "vorpa_box((size_t)e)", "(uint8_t)vorpa_unbox(e)"},
        {bir::IrType::UInt16, "uint16_t", "vorpa_box((size_t)e)", "(uint16_t)vorpa_unbox(e)"},
        {bir::IrType::UInt32, "uint32_t", "vorpa_box_uint32(e)", "vorpa_unbox_uint32(e)"},
        {bir::IrType::UInt64, "uint64_t", "vorpa_box_uint64(e)", "vorpa_unbox_uint64(e)"},
        {bir::IrType::USize, "size_t", "vorpa_box_usize(e)", "vorpa_unbox_usize(e)"},
        {bir::IrType::Erased, "vorpa_obj", "e", "e"},
        {bir::IrType::Object, "vorpa_obj", "e", "e"},
        {bir::IrType::TObject, "vorpa_obj", "e", "e"},
        {bir::IrType::Tagged, "vorpa_obj", "e", "e"},
        {bir::IrType::Void, "vorpa_obj", "e", "e"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.c_type);
        EXPECT_EQ(c_type_name(row.type), row.c_type);
        EXPECT_EQ(box_expression(row.type, "e"), row.boxed);
        EXPECT_EQ(unbox_expression(row.type, "e"), row.unboxed);
    }
}

// The stem is the last dot-separated component with '-' turned into '_'. A «»-quoted component
// stays whole without its guillemets, and its dot is neither split on nor replaced.
TEST(CSyntax, Stems) {
    EXPECT_EQ(identifier_stem("ns.my-pkg"), "my_pkg");
    EXPECT_EQ(identifier_stem("plain-name"), "plain_name");
    EXPECT_EQ(short_name("Ns.Sub.read"), "read");
    EXPECT_EQ(short_name("read"), "read");
    EXPECT_EQ(short_name("trailing."), "");
    // A quoted component is one component: its dot cuts nothing.
    EXPECT_EQ(short_name("Svc.«get.it»"), "get.it");
    EXPECT_EQ(identifier_stem("ns.«my-pkg.v2»"), "my_pkg.v2");
}

}  // namespace
}  // namespace vorpa::codegen::c
