/*
 * Tests the textual layout descriptions that fingerprint an interface. describe_type renders a
 * FacadeType as parenthesized text. describe_type_layout writes a declaration with its
 * constructors and fields. InterfaceTypes finds declarations by name, and DescriptionStack holds
 * the names being described so a reference back to one prints as (rec Name) instead of expanding
 * again. layout_fingerprints hashes a versioned header plus each declaration's layout text.
 */
#include "codegen/core/assurance/layout_descriptions.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/digest.h"
#include "tool_output.h"

namespace vorpa::codegen::assurance {
namespace {

using bir::IrType;
using driver::CtorDecl;
using driver::FacadeType;
using driver::FieldDecl;
using driver::FieldKind;
using driver::TypeDecl;

// The helpers below build just enough facade and interface data for the expected texts.
FacadeType builtin(FacadeType::Builtin b) {
    return {b};
}
FacadeType nat() {
    return builtin(FacadeType::Builtin::Nat);
}
FacadeType ind(std::string name, std::vector<FacadeType> args = {}) {
    return {FacadeType::Inductive{std::move(name), std::move(args)}};
}
// The index is the field's slot among object fields, printed as "object index".
FieldDecl object_field(std::string name, FacadeType type, std::uint32_t index = 0) {
    return {std::move(name), std::move(type), {FieldKind::Object{index}}};
}
// Declares an object type with one constructor, Name.mk, with tag 0, size equal to the field
// count, and usize and ssize 0.
TypeDecl type_with(std::string name, std::vector<FieldDecl> fields) {
    TypeDecl type;
    type.name = name;
    type.repr = IrType::Object;
    type.ctors.push_back(
        {name + ".mk", 0, static_cast<std::uint32_t>(fields.size()), 0, 0, std::move(fields)});
    return type;
}

// Every push onto the stack must be matched by a pop, so it must be empty after each description.
std::string describe(const std::vector<TypeDecl>& interface, const FacadeType& type) {
    const InterfaceTypes types(interface);
    DescriptionStack stack;
    std::string out;
    describe_type(types, type, stack, out);
    EXPECT_TRUE(stack.empty());
    return out;
}

// Describes the declaration at interface[which], looking up any types it mentions in the whole
// interface.
std::string layout(const std::vector<TypeDecl>& interface, std::size_t which = 0) {
    const InterfaceTypes types(interface);
    DescriptionStack stack;
    std::string out;
    describe_type_layout(types, interface[which], stack, out);
    EXPECT_TRUE(stack.empty());
    return out;
}

// Builtins print as lowercase words and compound types as parenthesized lists. A function with no
// parameters prints only its result. An inductive absent from the interface prints as (external
// Name) plus its arguments. A type the interface declares is expanded into its full multi-line
// (type …) block, even inside opaque and async.
TEST(DescribeType, EveryVariant) {
    using B = FacadeType::Builtin;
    // Pt has one empty constructor, so its expanded text is the short pt below.
    const std::vector<TypeDecl> interface { type_with("Pt", {}) };
    const std::string pt =
        "(type Pt opaque=false params=0 repr=obj trivial=-\n"
        "ctor Pt.mk tag=0 size=0 usize=0 ssize=0\nend\n)";
    struct Case {
        FacadeType type;
        std::string text;
    };
    const Case cases[] = {
        {builtin(B::Nat), "nat"},
        {builtin(B::Int), "int"},
        {builtin(B::Bool), "bool"},
        {builtin(B::UInt8), "uint8"},
        {builtin(B::UInt16), "uint16"},
        {builtin(B::UInt32), "uint32"},
        {builtin(B::UInt64), "uint64"},
        {builtin(B::USize), "usize"},
        {builtin(B::Int8), "int8"},
        {builtin(B::Int16), "int16"},
        {builtin(B::Int32), "int32"},
        {builtin(B::Int64), "int64"},
        {builtin(B::ISize), "isize"},
        {builtin(B::Float), "float"},
        {builtin(B::Float32), "float32"},
        {builtin(B::Char), "char"},
        {builtin(B::String), "string"},
        {builtin(B::Unit), "unit"},
        {builtin(B::ByteArray), "byte_array"},
        {builtin(B::FloatArray), "float_array"},
        {{FacadeType::Option{nat()}}, "(option nat)"},
        {{FacadeType::List{nat()}}, "(list nat)"},
        {{FacadeType::Array{FacadeType{FacadeType::Option{nat()}}}}, "(array (option nat))"},
        {{FacadeType::Prod{nat(), builtin(B::String)}}, "(prod nat string)"},
        {{FacadeType::Except{builtin(B::String), nat()}}, "(except string nat)"},
        {{FacadeType::Io{nat()}}, "(io nat)"},
        {{FacadeType::Eio{builtin(B::String), nat()}}, "(eio string nat)"},
        {{FacadeType::BaseIo{builtin(B::Unit)}}, "(base_io unit)"},
        {{FacadeType::Function{{nat(), builtin(B::Bool)}, builtin(B::String)}},
         "(function nat bool string)"},
        {{FacadeType::Function{{}, nat()}}, "(function nat)"},
        {{FacadeType::Param{12}}, "(param 12)"},
        {ind("Ext.T", {nat(), {FacadeType::Param{0}}}),
         "(inductive (external Ext.T) nat (param 0))"},
        {ind("Pt"), "(inductive " + pt + ")"},
        {{FacadeType::Opaque{"Pt", "Pt \u2192 Nat"}}, "(opaque " + pt + " \"Pt \u2192 Nat\")"},
        {{FacadeType::Opaque{"Ext.H", "Ext.H Nat"}}, "(opaque \"Ext.H Nat\")"},
        {{FacadeType::Opaque{std::nullopt, "x > 0"}}, "(opaque \"x > 0\")"},
        {{FacadeType::Async{"Ops", {builtin(B::Unit), nat()}, builtin(B::String)}},
         "(async (external Ops) unit nat string)"},
        {{FacadeType::Async{"Pt", {}, nat()}}, "(async " + pt + " nat)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(interface, c.type), c.text);
}

TEST(DescribeType, QuotedLeanTypeInDebugForm) {
    using namespace std::string_view_literals;
    // Built from a string_view literal so the embedded NUL is kept instead of ending the string.
    const std::string lean_type("a\"b\\c\td\re\nf\0\x01\x7f\xc2\x85 \u2192\u2200"sv);
    const std::string text = describe({}, {FacadeType::Opaque{std::nullopt, lean_type}});
    EXPECT_EQ(text, "(opaque \"a\\\"b\\\\c\\td\\re\\nf\\0\\u{1}\\u{7f}\\u{85} \u2192\u2200\")");
}

// The same name prints three ways. It is external when no declaration exists, (rec T) while T is
// on the stack, and the full block once T has been popped.
TEST(DescribeTypeReference, ExternalRecursiveAndExpanded) {
    const std::vector<TypeDecl> interface { type_with("T", {}) };
    const InterfaceTypes types(interface);
    DescriptionStack stack;
    std::string out;
    describe_type_reference(types, "Other", stack, out);
    EXPECT_EQ(out, "(external Other)");
    out.clear();
    stack.push("T");
    describe_type_reference(types, "T", stack, out);
    EXPECT_EQ(out, "(rec T)");
    stack.pop();
    out.clear();
    describe_type_reference(types, "T", stack, out);
    EXPECT_EQ(out,
              "(type T opaque=false params=0 repr=obj trivial=-\n"
              "ctor T.mk tag=0 size=0 usize=0 ssize=0\nend\n)");
}

// While Tree's layout is written, Tree is on the stack, so its own field prints (rec Tree).
TEST(DescribeTypeLayout, SelfReferentialType) {
    const std::vector<TypeDecl> interface {
        type_with("Tree", {object_field("left", ind("Tree")), object_field("value", nat(), 1)})
    };
    // Each field line has the form "field name kind index : type".
    EXPECT_EQ(layout(interface),
              "type Tree opaque=false params=0 repr=obj trivial=-\n"
              "ctor Tree.mk tag=0 size=2 usize=0 ssize=0\n"
              "field left object 0 : (inductive (rec Tree))\n"
              "field value object 1 : nat\n"
              "end\n");
}

// A's layout while A refers to B and B to A.
constexpr std::string_view kLayoutOfAOverB =
    "type A opaque=false params=0 repr=obj trivial=-\n"
    "ctor A.mk tag=0 size=1 usize=0 ssize=0\n"
    "field b object 0 : (inductive (type B "
    "opaque=false params=0 repr=obj trivial=-\n"
    "ctor B.mk tag=0 size=1 usize=0 ssize=0\n"
    "field a object 0 : (inductive (rec A))\n"
    "end\n"
    "))\n"
    "end\n";

// Each type's layout expands the other one level, then prints a rec back-reference to the first.
TEST(DescribeTypeLayout, TypesThatReferToEachOther) {
    const std::vector<TypeDecl> interface {
        type_with("A", {object_field("b", ind("B"))}), type_with("B", {object_field("a", ind("A"))})
    };
    EXPECT_EQ(layout(interface, 0), kLayoutOfAOverB);
    EXPECT_EQ(layout(interface, 1),
              "type B opaque=false params=0 repr=obj trivial=-\n"
              "ctor B.mk tag=0 size=1 usize=0 ssize=0\n"
              "field a object 0 : (inductive (type A opaque=false params=0 "
              "repr=obj trivial=-\n"
              "ctor A.mk tag=0 size=1 usize=0 ssize=0\n"
              "field b object 0 : (inductive (rec B))\n"
              "end\n"
              "))\n"
              "end\n");
}

// Covers every field kind and the header of an opaque type with no constructors. The header shows
// opaque=true, params as a count, repr tobj, and trivial as constructor name and index joined by a
// dot. Its layout is followed directly by end.
TEST(DescribeTypeLayout, ExternalInductiveOpaqueHeadAndEveryFieldKind) {
    TypeDecl handle = type_with("Handle", {});
    handle.opaque = true;
    handle.params = {"\u03b1", "\u03b2"};
    handle.repr = IrType::TObject;
    handle.trivial = driver::TrivialStructure{"Handle.mk", 0};
    handle.ctors.clear();
    TypeDecl record;
    record.name = "Rec";
    record.repr = IrType::Object;
    // Constructor arguments are name, tag, size, usize, ssize and fields, as tag=3 size=1 usize=1
    // ssize=9 shows.
    record.ctors.push_back(CtorDecl{
        "Rec.mk",
        3,
        1,
        1,
        9,
        {
            object_field("ext", ind("Ext.List", {nat()})),
            {"h", {FacadeType::Opaque{"Handle", "Handle Nat"}}, {FieldKind::Usize{1}}},
            {"x", builtin(FacadeType::Builtin::Float), {FieldKind::Scalar{8, 0, IrType::Float}}},
            {"p", {FacadeType::Opaque{std::nullopt, "x > 0"}}, {FieldKind::Erased{}}},
            {"u", builtin(FacadeType::Builtin::Unit), {FieldKind::Void{}}},
        }});
    // Constructors are listed in order, with the field-less Rec.none after Rec.mk.
    record.ctors.push_back(CtorDecl{"Rec.none", 4, 0, 0, 0, {}});
    EXPECT_EQ(layout({record, handle}),
              "type Rec opaque=false params=0 repr=obj trivial=-\n"
              "ctor Rec.mk tag=3 size=1 usize=1 ssize=9\n"
              "field ext object 0 : (inductive (external Ext.List) nat)\n"
              "field h usize 1 : (opaque (type Handle opaque=true params=2 repr=tobj "
              "trivial=Handle.mk.0\n"
              "end\n"
              ") \"Handle Nat\")\n"
              "field x scalar 8 0 float : float\n"
              "field p erased : (opaque \"x > 0\")\n"
              "field u void : unit\n"
              "ctor Rec.none tag=4 size=0 usize=0 ssize=0\n"
              "end\n");
}

// Each IrType's name must print the same way both as a type's repr and in a scalar field.
TEST(DescribeTypeLayout, EveryIrTypeName) {
    const std::pair<IrType, std::string_view> names[] = {
        {IrType::Float, "float"},  {IrType::Float32, "float32"}, {IrType::UInt8, "u8"},
        {IrType::UInt16, "u16"},   {IrType::UInt32, "u32"},      {IrType::UInt64, "u64"},
        {IrType::USize, "usize"},  {IrType::Erased, "\u25fe"},   {IrType::Object, "obj"},
        {IrType::TObject, "tobj"}, {IrType::Tagged, "tagged"},   {IrType::Void, "void"},
    };
    for (const auto& [ir_type, name] : names) {
        TypeDecl type;
        type.name = "T";
        type.repr = ir_type;
        // A scalar field prints as "scalar size offset irtype", here 1 and 2.
        type.ctors.push_back(
            CtorDecl{"T.mk", 0, 0, 0, 1, {{"f", nat(), {FieldKind::Scalar{1, 2, ir_type}}}}});
        EXPECT_EQ(layout({type}), fmt::format("type T opaque=false params=0 repr={}"
                                              " trivial=-\nctor T.mk tag=0 size=0 usize=0 "
                                              "ssize=1\nfield f scalar 1 2 {} : nat\nend\n",
                                              name, name));
    }
}

// A runs before B, and a second declaration of A comes after B. The map keeps one entry per name,
// so it has two entries, and A's fingerprint matches the later, field-less declaration at index 2.
TEST(LayoutFingerprints, DigestOfLabelVersionAndLayoutText) {
    const std::vector<TypeDecl> interface {
        type_with("A", {object_field("b", ind("B"))}),
            type_with("B", {object_field("a", ind("A"))}), type_with("A", {})
    };
    const auto fingerprints = layout_fingerprints(interface, "4.34.1");
    ASSERT_EQ(fingerprints.size(), 2u);
    // The earlier A is on the stack by its name while B refers to A.
    EXPECT_EQ(layout(interface, 0), kLayoutOfAOverB);
    // The later declaration of A is the one in the interface and keeps its fingerprint.
    for (const auto& [name, which] : {std::pair{"A", 2}, std::pair{"B", 1}}) {
        // Each expected value is computed with sha256sum over the header "vorpa-layout-1", the
        // Lean version and the layout text.
        const std::string text = layout(interface, which);
        const std::string expected = tool_output(
            "sh",
            {"-c", "printf 'vorpa-layout-1\\nlean 4.34.1\\n%s' \"$1\" | sha256sum", "sh", text});
        EXPECT_EQ(fingerprints.at(name) + "  -\n", expected) << name;
    }
}

// Each type holds two fields of the next, so a layout text doubles with every level.
std::vector<TypeDecl> doubling_chain(std::size_t depth) {
    // Each level's two fields expand the next type in full, so a depth of 12 repeats the last type
    // 2^11 times.
    std::vector<TypeDecl> chain;
    for (std::size_t i = 0; i < depth; ++i) {
        const std::string next = fmt::format("Chain.T{}", i + 1);
        chain.push_back(
            i + 1 < depth
                ? type_with(fmt::format("Chain.T{}", i),
                            {object_field("l", ind(next)), object_field("r", ind(next), 1)})
                : type_with(fmt::format("Chain.T{}", i), {object_field("v", nat())}));
    }
    return chain;
}

// Checks that digesting the long layout text piece by piece gives the same value as hashing it
// whole.
TEST(LayoutFingerprints, StreamedDigestEqualsDigestOfTheWholeText) {
    // Texts far beyond the digest's buffer, and a walk hundreds of types deep.
    std::vector<TypeDecl> deep;
    // Deep.T399 refers to Deep.T400, which is never declared, so the walk ends on an external
    // reference 400 levels down.
    for (std::size_t i = 0; i < 400; ++i) {
        deep.push_back(type_with(fmt::format("Deep.T{}", i),
                                 {object_field("next", ind(fmt::format("Deep.T{}", i + 1)))}));
    }
    for (const auto& interface : {doubling_chain(12), deep}) {
        const std::string text = layout(interface);
        // The size check makes sure each layout text really is large.
        EXPECT_GT(text.size(), 30'000u);
        EXPECT_EQ(layout_fingerprints(interface, "4.34.1").at(interface[0].name),
                  platform::sha256_hex("vorpa-layout-1\nlean 4.34.1\n" + text));
    }
}

}  // namespace
}  // namespace vorpa::codegen::assurance
