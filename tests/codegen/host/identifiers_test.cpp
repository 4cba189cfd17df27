#include "codegen/host/identifiers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpa::codegen::host {
namespace {

using Words = std::vector<std::string>;

struct Case {
    Words words;
    std::string expected;
};

TEST(HostIdentifiers, Python) {
    const Case cases[] = {
        {{"getValue"}, "get_value"},
        {{"Shop", "Cart"}, "shop_cart"},
        {{"class"}, "class_"},  // keyword
        {{"type"}, "type_"},    // soft keyword
        {{"self"}, "self_"},    // a name of the generated module
        {{"handler"}, "handler_"},
        {{"ASSURANCE"}, "assurance"},  // lowered before the comparison: no longer reserved
        {{"isEmpty?"}, "is_empty_opt"},
        {{"2d"}, "_2d"},
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(python_identifier(c.words), c.expected) << testing::PrintToString(c.words);
    EXPECT_EQ(python_escape_identifier("ASSURANCE"), "ASSURANCE_");
    EXPECT_EQ(python_escape_identifier("None"), "None_");
    EXPECT_EQ(python_escape_identifier("none"), "none");
}

TEST(HostIdentifiers, TypeScript) {
    const Case cases[] = {
        {{"get", "value"}, "getValue"},
        {{"class"}, "class_"},
        {{"delete"}, "delete_"},
        {{"L"}, "l"},  // lowered first: only the exact "L" is reserved
        {{"program"}, "program_"},
        {{"Infinity"}, "infinity"},
        {{}, "x"},
        {{"2d"}, "x_2d"},
        {{"ünïcode"}, "udcnuefcode"},  // escaped after upper-casing: Ü is U+00DC
    };
    for (const Case& c : cases)
        EXPECT_EQ(ts_identifier(c.words), c.expected) << testing::PrintToString(c.words);
}

TEST(HostIdentifiers, Swift) {
    const Case cases[] = {
        {{"get", "value"}, "getValue"},
        {{"default"}, "`default`"},
        {{"Self"}, "`self`"},
        {{"package"}, "`package`"},
        {{"Type"}, "type"},  // lowered: "Type" itself is reserved, "type" is not
        {{}, "x"},
        {{"_hidden"}, "hidden"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(swift_identifier(c.words), c.expected) << testing::PrintToString(c.words);
}

TEST(HostIdentifiers, SwiftTypes) {
    const Case cases[] = {
        {{"point"}, "Point"},
        {{"self"}, "`Self`"},
        {{"Shop", "cart"}, "ShopCart"},
        {{"2d"}, "X_2d"},  // pascal_case puts "_" before a leading digit
        {{"type"}, "`Type`"},
        // A standard-library name that the generated Swift writes would be hidden by the type.
        {{"String"}, "String_"},
        {{"result"}, "Result_"},
        {{"Vorpa", "kit"}, "VorpaKit_"},
        {{"Strings"}, "Strings"},
        {{"unicode"}, "Unicode_"},
        // So would a name that host files write beside the module's: Swift's own Task would be
        // hidden in every file that imports the module.
        {{"task"}, "Task_"},
        {{"Task", "group"}, "TaskGroup_"},
        {{"main", "actor"}, "MainActor_"},
        {{"Async", "stream"}, "AsyncStream_"},
        {{"data"}, "Data_"},
        {{"Tasks"}, "Tasks"},
        // So would a name of VorpaKit: Vorpa, and Vorpa followed by a capital.
        {{"vorpa"}, "Vorpa_"},
        {{"vorpa", "nat"}, "VorpaNat_"},
        {{"Vorpa", "json"}, "VorpaJson_"},
        {{"vorpaNat"}, "VorpaNat_"},
        {{"vorpal"}, "Vorpal"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(swift_type_identifier(c.words), c.expected) << testing::PrintToString(c.words);
    EXPECT_TRUE(is_swift_reserved_word("Protocol"));
    EXPECT_FALSE(is_swift_reserved_word("protocol_"));
    EXPECT_FALSE(is_swift_reserved_word("Default"));
}

TEST(HostIdentifiers, ConcatPascalCase) {
    std::string text = "set";
    concat_pascal_case(Words{"wall_clock", "now!"}, text);
    EXPECT_EQ(text, "setWallClockNowbang");
    concat_pascal_case(Words{}, text);
    EXPECT_EQ(text, "setWallClockNowbang");
}

}  // namespace
}  // namespace vorpa::codegen::host
