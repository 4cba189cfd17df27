#include "codegen/host/type_param_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpa::codegen::host {
namespace {

using Texts = std::vector<std::string>;

TEST(TypeParamNames, LettersThenLetterAndRound) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "A"},   {1, "B"},     {25, "Z"},
        {26, "A1"}, {27, "B1"},   {51, "Z1"},
        {52, "A2"}, {702, "A27"}, {4294967295u, "V165191049"},
    };
    for (const auto& [position, name] : cases)
        EXPECT_EQ(type_param_name(position), name) << position;
    EXPECT_EQ(lower_type_param_name(0), "a");
    EXPECT_EQ(lower_type_param_name(25), "z");
    EXPECT_EQ(lower_type_param_name(26), "a1");
}

TEST(TypeParamNames, EveryItemForm) {
    struct Case {
        TypeParamItem item;
        std::uint32_t position;
        const char* expected;
    };
    const Case cases[] = {
        {TypeParamItem::Name, 1, "B"},
        {TypeParamItem::LowerName, 26, "a1"},
        {TypeParamItem::DescriptorName, 26, "typeA1"},
        {TypeParamItem::SwiftEquatable, 0, "A: Equatable"},
        {TypeParamItem::SwiftTypeDescriptorParam, 0, "_ a: VorpaType<A>"},
        {TypeParamItem::SwiftDescriptorArgument, 1, ", b.expr"},
        {TypeParamItem::SwiftTypeArgument, 0, "typeA.expr"},
        {TypeParamItem::SwiftFunctionDescriptorParam, 0, "_ typeA: VorpaType<A>"},
        {TypeParamItem::TsFunctionDescriptorParam, 0, "typeA: L.Type<A>"},
        {TypeParamItem::TsTypeDescriptorParam, 0, "a: L.Type<A>"},
        {TypeParamItem::PythonInitParam, 26, "type_a1"},
        {TypeParamItem::PythonDescriptorParam, 0, "type_a: vorpa_py.Type[A]"},
        {TypeParamItem::PythonTypeArgument, 0, "type_a,"},
        {TypeParamItem::GoDescriptorType, 0, "vorpa.Type[A]"},
        {TypeParamItem::GoDescriptorParam, 0, "typeA vorpa.Type[A]"},
        {TypeParamItem::GoExprArgument, 0, "t.typeA.Expr()"},
        {TypeParamItem::GoReceiverDescriptor, 0, "t.typeA"},
        {TypeParamItem::GoTrailingDescriptor, 1, ", typeB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(type_param_item(c.item, c.position), c.expected) << c.expected;
}

TEST(TypeParamNames, ListsHaveOneItemPerParameter) {
    EXPECT_EQ(type_param_items(TypeParamItem::Name, 0), Texts{});
    EXPECT_EQ(type_param_items(TypeParamItem::GoTrailingDescriptor, 0), Texts{});
    EXPECT_EQ(type_param_items(TypeParamItem::GoTrailingDescriptor, 2),
              (Texts{", typeA", ", typeB"}));
    const Texts letters = type_param_items(TypeParamItem::Name, 28);
    ASSERT_EQ(letters.size(), 28u);
    EXPECT_EQ(letters[25], "Z");
    EXPECT_EQ(letters[26], "A1");
    EXPECT_EQ(letters[27], "B1");
}

}  // namespace
}  // namespace vorpa::codegen::host
