/*
 * Tests the text builders of member_lists with a renderer that names the type it received. Each
 * expected string therefore shows both which type reached the renderer and what the item form
 * wrote around it. member_item formats one name and type, member_items and type_items map lists,
 * ts_function_type_params numbers parameters, and extern_package_aliases numbers packages.
 */
#include "codegen/host/member_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpa::codegen::host {
namespace {

using wire::Type;
using wire::TypeTag;
using Texts = std::vector<std::string>;

// A renderer that shows which type it got: the tag's number, and a function as "(P) -> R".
std::string render(const Type& type) {
    // A function prints as "(P) -> R", an option prints as its element's text plus "?", and
    // anything else prints as "T" followed by the tag's number.
    if (type.tag == TypeTag::Function) return "(P) -> R";
    if (type.tag == TypeTag::Option) return render(type.element()) + "?";
    return "T" + std::to_string(static_cast<int>(type.tag));
}

const Type kNat = Type::simple(TypeTag::Nat);
const Type kFunction = Type::function({Type::simple(TypeTag::Nat)}, Type::simple(TypeTag::Bool));

TEST(MemberLists, EveryNamedItemForm) {
    struct Case {
        MemberItem item;
        // The reference binds to kNat or kFunction, which are namespace-scope constants and
        // outlive the cases.
        const Type& type;
        const char* expected;
    };
    const Case cases[] = {
        {MemberItem::NameColonType, kNat, "x: T0"},
        {MemberItem::TsFieldDecoder, kNat, "x: T0.decode(r)"},
        {MemberItem::TsUnionMember, kNat, "readonly x: T0"},
        {MemberItem::TsArgumentPair, kNat, "[T0, x, \"x\"]"},
        {MemberItem::SwiftDecoderArgument, kNat, "x: try T0.decode(&r)"},
        {MemberItem::SwiftInitParam, kNat, "x: T0"},
        {MemberItem::SwiftFunctionParam, kNat, "_ x: T0"},
        {MemberItem::PythonArgumentPair, kNat, "(T0, x),"},
        {MemberItem::GoParam, kNat, "x T0"},
        // Only Swift parameters of a function type at the top are marked escaping.
        {MemberItem::SwiftInitParam, kFunction, "x: @escaping (P) -> R"},
        {MemberItem::SwiftFunctionParam, kFunction, "_ x: @escaping (P) -> R"},
        {MemberItem::SwiftDecoderArgument, kFunction, "x: try (P) -> R.decode(&r)"},
        {MemberItem::NameColonType, kFunction, "x: (P) -> R"},
    };
    // Only a function type at the top of a Swift init or function parameter gets @escaping. A
    // decoder argument or a name-colon-type item does not, and neither does an option wrapping a
    // function, as the next check shows.
    for (const Case& c : cases)
        EXPECT_EQ(member_item(c.item, "x", c.type, render), c.expected) << c.expected;
    const Type optional_function = Type::option(kFunction);
    EXPECT_EQ(member_item(MemberItem::SwiftFunctionParam, "f", optional_function, render),
              "_ f: (P) -> R?");
}

// member_items pairs members with names by position and stops at the shorter list. Two fields with
// one name give one item, and one parameter with two names also gives one.
TEST(MemberLists, PairsMembersWithNamesUpToTheShorter) {
    const std::vector<wire::Field> fields = {
        {"x", wire::FieldKind::object(0), Type::simple(TypeTag::Nat)},
        {"y", wire::FieldKind::object(1), Type::simple(TypeTag::String)},
    };
    // Each item uses the given name, not the field's own, and T0 and T16 are the tag numbers of
    // Nat and String.
    EXPECT_EQ(member_items(MemberItem::GoParam, std::span(fields), Texts{"X", "Y"}, render),
              (Texts{"X T0", "Y T16"}));
    EXPECT_EQ(member_items(MemberItem::GoParam, std::span(fields), Texts{"X"}, render),
              Texts{"X T0"});
    const std::vector<BoundaryParam> params = {{"n", Type::simple(TypeTag::UInt8)}};
    EXPECT_EQ(member_items(MemberItem::NameColonType, std::span(params), Texts{"n", "m"}, render),
              Texts{"n: T3"});
    EXPECT_EQ(
        member_items(MemberItem::NameColonType, std::span<const wire::Field>(), Texts{}, render),
        Texts{});
}

TEST(MemberLists, TypeItems) {
    const std::vector<BoundaryParam> params = {{"a", Type::simple(TypeTag::Bool)},
                                               {"b", Type::simple(TypeTag::Char)}};
    // type_items renders only the types, with the form's suffix. For Bool and Char these are T2
    // and T15.
    EXPECT_EQ(type_items(TypeItem::PythonDecodedField, std::span(params), render),
              (Texts{"T2.decode(r)", "T15.decode(r)"}));
    EXPECT_EQ(type_items(TypeItem::PythonTupleItem, std::span(params), render),
              (Texts{"T2,", "T15,"}));
    const std::vector<Type> types = {Type::simple(TypeTag::Unit)};
    EXPECT_EQ(type_items(TypeItem::Text, std::span(types), render), Texts{"T17"});
}

TEST(MemberLists, FunctionTypeParametersAreNumbered) {
    const Type function = Type::function(
        {Type::simple(TypeTag::Nat), Type::simple(TypeTag::String)}, Type::simple(TypeTag::Unit));
    // The first arity() parts of a function type are its parameters, named a0, a1 and so on by
    // position.
    EXPECT_EQ(ts_function_type_params(std::span(function.parts).first(function.arity()), render),
              (Texts{"a0: T0", "a1: T16"}));
}

TEST(MemberLists, ExternPackageAliasesBySortedDistinctPackage) {
    const Texts packages = {"b", "a", "b"};
    using Aliases = std::map<std::string, std::string, std::less<>>;
    // Duplicates collapse and aliases are numbered in sorted order. From "b", "a", "b", package a
    // gets 0 and b gets 1; the prefix constant sets the form, "ext" or "_ext_".
    EXPECT_EQ(extern_package_aliases(packages, kTsAliasPrefix),
              (Aliases{{"a", "ext0"}, {"b", "ext1"}}));
    EXPECT_EQ(extern_package_aliases(packages, kPythonAliasPrefix),
              (Aliases{{"a", "_ext_0"}, {"b", "_ext_1"}}));
    EXPECT_EQ(extern_package_aliases(Texts{}, kTsAliasPrefix), Aliases{});
}

}  // namespace
}  // namespace vorpa::codegen::host
