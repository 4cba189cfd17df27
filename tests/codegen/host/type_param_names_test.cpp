/*
 * Checks how TypeParamNames picks a name for each type-parameter position and renders it into
 * per-language code fragments. Position p takes the letter p % 26, followed by the round p / 26
 * once that round is above zero. Names in the taken list given to the constructor are passed over,
 * which pushes every later position along by one candidate.
 */
#include "codegen/host/type_param_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpa::codegen::host {
namespace {

using Texts = std::vector<std::string>;

// Built with no taken names, so every position gets its plain letter-and-round name.
const TypeParamNames kFree;

TEST(TypeParamNames, LettersThenLetterAndRound) {
    // For 4294967295: 26 × 165191049 = 4294967274, which leaves 21, the letter V, so the round is
    // 165191049.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "A"},   {1, "B"},     {25, "Z"},
        {26, "A1"}, {27, "B1"},   {51, "Z1"},
        {52, "A2"}, {702, "A27"}, {4294967295u, "V165191049"},
    };
    for (const auto& [position, name] : cases)
        EXPECT_EQ(kFree.name(position), name) << position;
    // The lower-case form follows the same letter and round.
    EXPECT_EQ(kFree.lower_name(0), "a");
    EXPECT_EQ(kFree.lower_name(25), "z");
    EXPECT_EQ(kFree.lower_name(26), "a1");
}

TEST(TypeParamNames, EveryItemForm) {
    struct Case {
        TypeParamItem item;
        std::uint32_t position;
        const char* expected;
    };
    // Each form is built on the name of its position, and a list separator such as the leading
    // comma is part of the item text itself.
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
        EXPECT_EQ(kFree.item(c.item, c.position), c.expected) << c.expected;
}

TEST(TypeParamNames, ListsHaveOneItemPerParameter) {
    // A count of zero yields an empty list, even for an item that carries a separator.
    EXPECT_EQ(kFree.items(TypeParamItem::Name, 0), Texts{});
    EXPECT_EQ(kFree.items(TypeParamItem::GoTrailingDescriptor, 0), Texts{});
    EXPECT_EQ(kFree.items(TypeParamItem::GoTrailingDescriptor, 2),
              (Texts{", typeA", ", typeB"}));
    const Texts letters = kFree.items(TypeParamItem::Name, 28);
    ASSERT_EQ(letters.size(), 28u);
    EXPECT_EQ(letters[25], "Z");
    EXPECT_EQ(letters[26], "A1");
    EXPECT_EQ(letters[27], "B1");
}

// A name the program's types take is skipped, so no parameter shadows a type of the
// program; names that are no candidate change nothing.
TEST(TypeParamNames, SkipsTakenNames) {
    // A, B and A1 are candidates and are skipped. Pair, C0 and Z01 are never produced, b differs
    // in case, and the repeated B counts only once.
    const Texts taken = {"B", "A", "Pair", "A1", "C0", "Z01", "b", "B"};
    const TypeParamNames names(taken);
    EXPECT_EQ(names.items(TypeParamItem::Name, 3), (Texts{"C", "D", "E"}));
    EXPECT_EQ(names.lower_name(0), "c");
    EXPECT_EQ(names.item(TypeParamItem::PythonInitParam, 1), "type_d");
    // The first round loses A and B, so positions 0 to 23 are C to Z. Position 24 falls to B1
    // because A1 is taken.
    EXPECT_EQ(names.name(23), "Z");
    EXPECT_EQ(names.name(24), "B1");
    // The three skipped names push the last position to candidate 4294967298, which is past the
    // 32-bit range: 4294967298 − 4294967274 = 24 gives Y, in round 165191049.
    EXPECT_EQ(names.name(4294967295u), "Y165191049");
}

}  // namespace
}  // namespace vorpa::codegen::host
