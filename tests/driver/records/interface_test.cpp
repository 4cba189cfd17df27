/*
 * Checks how interface records are read from CBOR: facade types, facade parameters, field kinds,
 * exports, type declarations and their constructor layouts. Each test builds encoded input with
 * the shared record helpers and compares the decoded value, or the exact error text, with a value
 * built by hand. Facade types nest recursively, so one test runs on the pipeline thread's larger
 * stack and shows that the nesting budget is counted per facade type. Error cases pin the
 * serde-style messages, which list the variants or members in declaration order.
 */
#include <gtest/gtest.h>

#include "driver/records/interface.h"
#include "platform/thread.h"
#include "tests/driver/records/records_test_support.h"

namespace vorpa::driver {
namespace {

using namespace vorpa::driver::test;
using B = FacadeType::Builtin;

// Wraps a builtin in a FacadeType so that expected values stay short.
FacadeType ty(B builtin) {
    return {builtin};
}

// The error text for an unknown facade type variant, listing all variants in declaration order,
// the builtins first.
const std::string kFacadeTypeNames =
    "one of `nat`, `int`, `bool`, `uint8`, `uint16`, `uint32`, `uint64`, `usize`, `int8`, "
    "`int16`, `int32`, `int64`, `isize`, `float`, `float32`, `char`, `string`, `unit`, "
    "`byte_array`, `float_array`, `option`, `list`, `array`, `prod`, `except`, `io`, `eio`, "
    "`base_io`, `function`, `param`, `inductive`, `opaque`, `async`";

TEST(ReadFacadeType, ReadsEveryVariant) {
    // The builtin names must appear in the order of FacadeType::Builtin.
    const char* const builtins[] = {"nat",    "int",    "bool",  "uint8",      "uint16",
                                    "uint32", "uint64", "usize", "int8",       "int16",
                                    "int32",  "int64",  "isize", "float",      "float32",
                                    "char",   "string", "unit",  "byte_array", "float_array"};
    for (std::size_t i = 0; i < std::size(builtins); ++i) {
        // Casting the index to Builtin assumes its enumerators count up from 0 in the order of the
        // names above; a new or moved builtin must move here too.
        EXPECT_EQ(decode<FacadeType>(text(builtins[i])), ty(static_cast<B>(i))) << builtins[i];
    }
    struct Case {
        std::string input;
        FacadeType expected;
    };
    const std::string pair = elements({text("nat"), text("string")});
    // Every composite variant reads from a one-entry map. Prod is a pair given as a two-element
    // array. Except and Eio read from a record in either key order or from an array, error type
    // first. Param takes a bignum under tag 2, read as 1 here. An opaque head may be null or
    // absent. The last case uses a byte-string variant key and a tagged value.
    const Case cases[] = {
        {variant("option", variant("prod", pair)),
         {FacadeType::Option{FacadeType{FacadeType::Prod{ty(B::Nat), ty(B::String)}}}}},
        {variant("list", text("char")), {FacadeType::List{ty(B::Char)}}},
        {variant("array", variant("param", integer(2))),
         {FacadeType::Array{FacadeType{FacadeType::Param{2}}}}},
        // Record contents in either key order, as arrays, behind no tag.
        {variant("except", record({{"error", text("string")}, {"value", text("unit")}})),
         {FacadeType::Except{ty(B::String), ty(B::Unit)}}},
        {variant("except", record({{"value", text("unit")}, {"error", text("string")}})),
         {FacadeType::Except{ty(B::String), ty(B::Unit)}}},
        {variant("eio", elements({text("string"), text("unit")})),
         {FacadeType::Eio{ty(B::String), ty(B::Unit)}}},
        {variant("io", text("uint32")), {FacadeType::Io{ty(B::UInt32)}}},
        {variant("base_io", text("bool")), {FacadeType::BaseIo{ty(B::Bool)}}},
        {variant("function", record({{"params", elements({text("nat"), text("int")})},
                                     {"result", text("nat")}})),
         {FacadeType::Function{{ty(B::Nat), ty(B::Int)}, ty(B::Nat)}}},
        {variant("param", tag(2) + bytes(std::string("\x00\x00\x00\x01", 4))),
         {FacadeType::Param{1}}},
        {variant("inductive", record({{"name", text("Demo.Point")}, {"args", array(0)}})),
         {FacadeType::Inductive{"Demo.Point", {}}}},
        {variant("opaque",
                 record({{"head", kNull}, {"lean_type", text("Nat \xE2\x86\x92 IO Unit")}})),
         {FacadeType::Opaque{std::nullopt, "Nat \xE2\x86\x92 IO Unit"}}},
        {variant("opaque", record({{"lean_type", text("p x")}})),
         {FacadeType::Opaque{std::nullopt, "p x"}}},
        {variant("opaque",
                 record({{"head", text("Demo.Handle")}, {"lean_type", text("Demo.Handle")}})),
         {FacadeType::Opaque{"Demo.Handle", "Demo.Handle"}}},
        {variant("async", record({{"op", text("Demo.Op")},
                                  {"rets", elements({text("unit"), text("nat")})},
                                  {"result", text("string")}})),
         {FacadeType::Async{"Demo.Op", {ty(B::Unit), ty(B::Nat)}, ty(B::String)}}},
        {map(1) + bytes("list") + tag(7) + text("nat"), {FacadeType::List{ty(B::Nat)}}},
    };
    for (const Case& c : cases) {
        const auto read = decode<FacadeType>(c.input);
        // Stop the case before dereferencing a failed read.
        ASSERT_TRUE(read) << read.error().text() << " " << testing::PrintToString(c.input);
        EXPECT_EQ(*read, c.expected);
    }
}

TEST(ReadFacadeType, RefusesMalformedValues) {
    struct Case {
        std::string input;
        std::string error;
    };
    // Prod must have exactly two elements and never reads from a map. A negative integer is
    // refused for a u32. A map with two variants, a bare integer or a byte string is never an
    // enum. An opaque variant must have a record, so null fails. Unlike the tags skipped above,
    // tag 24 before a record is refused. A builtin name is taken only as a bare string, and a
    // composite name only with a value.
    const Case cases[] = {
        {text("struct"), semantic("unknown variant `struct`, expected " + kFacadeTypeNames)},
        {variant("Nat", kNull), semantic("unknown variant `Nat`, expected " + kFacadeTypeNames)},
        {variant("prod", elements({text("nat")})),
         semantic("invalid length 1, expected tuple variant FacadeType::Prod")},
        {variant("prod", elements({text("nat"), text("nat"), text("nat")})),
         semantic("invalid length 3, expected tuple variant FacadeType::Prod")},
        {variant("prod", record({{"0", text("nat")}, {"1", text("nat")}})),
         semantic("invalid type: map, expected tuple variant FacadeType::Prod")},
        {variant("param", integer(4294967296)),
         semantic("invalid value: integer `4294967296`, expected u32")},
        {variant("param", negative(0)), semantic("unexpected negative integer")},
        {map(2) + text("list") + text("nat") + text("option") + text("nat"),
         semantic("invalid type: map, expected enum")},
        {integer(5), semantic("invalid type: integer `5`, expected enum")},
        {bytes("nat"), semantic("invalid type: bytes, expected enum")},
        {variant("opaque", record({{"head", kNull}})), semantic("missing field `lean_type`")},
        {variant("opaque", kNull),
         semantic("invalid type: Option value, expected struct variant FacadeType::Opaque")},
        {variant("function", elements({array(0)})),
         semantic(
             "invalid length 1, expected struct variant FacadeType::Function with 2 elements")},
        {variant("except", record({{"error", text("nat")}, {"value", text("nat")}, {"ok", kNull}})),
         semantic("unknown field `ok`, expected `error` or `value`")},
        {variant("inductive", tag(24) + record({{"name", text("T")}, {"args", array(0)}})),
         semantic("invalid type: enum, expected struct variant FacadeType::Inductive")},
        {variant("async",
                 record({{"op", text("Op")}, {"rets", bytes("\x02")}, {"result", text("nat")}})),
         semantic("invalid type: integer `2`, expected enum FacadeType")},
        {text("option"), semantic("invalid type: unit variant, expected newtype variant")},
        {variant("nat", kNull), semantic("invalid type: null, expected unit variant")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of<FacadeType>(c.input), c.error) << testing::PrintToString(c.input);
    }
}

// `depth` options nested around "nat".
std::string nested_options(std::size_t depth) {
    // Each level adds a one-entry map keyed `option`, so depth 2 gives option, option, then the
    // text nat.
    std::string out;
    for (std::size_t i = 0; i < depth; ++i) {
        out += map(1) + text("option");
    }
    return out + text("nat");
}

// Decoding this deep needs the larger stack of the pipeline thread, so the whole test runs inside
// run_on_thread.
TEST(ReadFacadeType, NestsAsDeepAsTheBudgetOnThePipelineThread) {
    const auto outcome = platform::run_on_thread("vorpa", platform::kPipelineStackSize, [] {
        // Each facade type takes one unit: the outermost option and 65535 inside it.
        const auto deepest = decode<FacadeType>(nested_options(platform::cbor::kNestingBudget - 1));
        // Stop before walking a failed read.
        ASSERT_TRUE(deepest) << deepest.error().text();
        std::size_t depth = 0;
        // Count Option layers by following each element pointer until the nat at the bottom.
        for (const FacadeType* t = &*deepest; std::holds_alternative<FacadeType::Option>(t->kind);
             t = &*std::get<FacadeType::Option>(t->kind).element) {
            ++depth;
        }
        EXPECT_EQ(depth, platform::cbor::kNestingBudget - 1);
        // One more option goes over the budget, and the error is the bare text
        // RecursionLimitExceeded rather than a semantic() message.
        EXPECT_EQ(error_of<FacadeType>(nested_options(platform::cbor::kNestingBudget)),
                  "RecursionLimitExceeded");
    });
    // The outcome here only tells whether the thread started; the assertions inside report their
    // own failures.
    ASSERT_TRUE(outcome) << outcome.error().message();
}

TEST(ReadFacadeParamAndFieldKind, ReadTheirVariants) {
    EXPECT_EQ(decode<FacadeParam>(text("erased")), FacadeParam{FacadeParam::Erased{}});
    // The value record lists ty before name, but FacadeParam::Value holds the name first.
    EXPECT_EQ(
        decode<FacadeParam>(variant("value", record({{"ty", text("nat")}, {"name", text("n")}}))),
        (FacadeParam{FacadeParam::Value{"n", ty(B::Nat)}}));
    EXPECT_EQ(error_of<FacadeParam>(variant("struct", kNull)),
              semantic("unknown variant `struct`, expected `value` or `erased`"));

    EXPECT_EQ(decode<FieldKind>(variant("object", integer(3))), FieldKind{FieldKind::Object{3}});
    EXPECT_EQ(decode<FieldKind>(variant("usize", integer(1))), FieldKind{FieldKind::Usize{1}});
    EXPECT_EQ(decode<FieldKind>(text("void")), FieldKind{FieldKind::Void{}});
    // Scalar as an array is size, offset, then type, so 1, 0 and uint8 give Scalar{1, 0, UInt8}.
    EXPECT_EQ(
        decode<FieldKind>(variant("scalar", elements({integer(1), integer(0), text("uint8")}))),
        (FieldKind{FieldKind::Scalar{1, 0, bir::IrType::UInt8}}));
    struct Case {
        std::string input;
        std::string error;
    };
    // Scalar must have all three elements, its type must be one of the IR types, offsets are
    // unsigned, and a bare name is taken only for void and erased.
    const Case cases[] = {
        {variant("scalar", elements({integer(1), integer(0)})),
         semantic("invalid length 2, expected struct variant FieldKind::Scalar with 3 elements")},
        {variant("scalar",
                 record({{"size", integer(1)}, {"offset", integer(0)}, {"ty", text("struct")}})),
         semantic("unknown variant `struct`, expected one of `float`, `float32`, `uint8`, "
                  "`uint16`, `uint32`, `uint64`, `usize`, `erased`, `object`, `tobject`, "
                  "`tagged`, `void`")},
        {variant("object", negative(0)), semantic("unexpected negative integer")},
        {text("scalar"),
         semantic("invalid type: unit variant, expected struct variant FieldKind::Scalar")},
        {text("field"),
         semantic("unknown variant `field`, expected one of `object`, `usize`, `scalar`, "
                  "`erased`, `void`")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of<FieldKind>(c.input), c.error) << testing::PrintToString(c.input);
    }
}

// A trust record with no axioms, no sorry and no dependencies; it reads as a default Trust.
Members trust() {
    return {{"axioms", array(0)},
            {"depends_on_sorry", kFalse},
            {"unsafe_dependencies", array(0)},
            {"partial_dependencies", array(0)},
            {"extern_dependencies", array(0)}};
}

// An export of a polymorphic identity: one erased type argument and one value parameter of type
// parameter 0, returning that parameter.
Members export_members() {
    return {
        {"name", text("Demo.id")},
        {"module", text("Demo")},
        {"lean_type", text("{\xCE\xB1 : Type} \xE2\x86\x92 \xCE\xB1 \xE2\x86\x92 \xCE\xB1")},
        {"type_params", elements({text("\xCE\xB1")})},
        {"params", elements({text("erased"),
                             variant("value", record({{"name", text("x")},
                                                      {"ty", variant("param", integer(0))}}))})},
        {"result", variant("param", integer(0))},
        {"source", kNull},
        {"trust", record(trust())}};
}

TEST(ReadInterface, ReadsExportsWithOrWithoutSource) {
    // The empty braces at the end are the trust read from the empty lists above, so it must equal
    // a default Trust.
    const Export expected{
        "Demo.id",
        "Demo",
        "{\xCE\xB1 : Type} \xE2\x86\x92 \xCE\xB1 \xE2\x86\x92 \xCE\xB1",
        {"\xCE\xB1"},
        {{FacadeParam::Erased{}}, {FacadeParam::Value{"x", FacadeType{FacadeType::Param{0}}}}},
        {FacadeType::Param{0}},
        std::nullopt,
        {}};
    // Source as null, as undefined, and left out must all read as no source.
    for (const std::string& form :
         {record(export_members()), record(export_members(), {{"source", kUndefined}}),
          record(export_members(), {}, {"source"})}) {
        EXPECT_EQ(decode<Export>(form), expected);
    }
    // An interface with no exports and no types reads as a default Interface.
    const auto empty = decode<Interface>(record({{"exports", array(0)}, {"types", array(0)}}));
    EXPECT_EQ(empty, Interface{});
}

TEST(ReadInterface, ReadsTypeDeclarationsWithTheirLayout) {
    // A constructor whose only field is a float stored as an 8-byte scalar at offset 0, with a
    // scalar size of 16.
    const std::string ctor = record(
        {{"name", text("Demo.Point.mk")},
         {"tag", integer(0)},
         {"size", integer(0)},
         {"usize", integer(0)},
         {"ssize", integer(16)},
         {"fields",
          elements({record({{"name", text("x")},
                            {"ty", text("float")},
                            {"kind", variant("scalar", record({{"size", integer(8)},
                                                               {"offset", integer(0)},
                                                               {"ty", text("float")}}))}})})}});
    // Members of a structure type with object representation and no trivial-structure record.
    const Members point = {{"name", text("Demo.Point")}, {"opaque", kFalse}, {"params", array(0)},
                           {"repr", text("object")},     {"trivial", kNull}, {"structure", kTrue},
                           {"ctors", elements({ctor})}};
    const TypeDecl expected{
        "Demo.Point",
        false,
        {},
        bir::IrType::Object,
        std::nullopt,
        true,
        {{"Demo.Point.mk",
          0,
          0,
          0,
          16,
          {{"x", ty(B::Float), {FieldKind::Scalar{8, 0, bir::IrType::Float}}}}}}};
    EXPECT_EQ(decode<TypeDecl>(record(point)), expected);
    TypeDecl trivial = expected;
    trivial.trivial = TrivialStructure{"Demo.Point.mk", 0};
    // A trivial-structure record names the constructor and the index of its field.
    EXPECT_EQ(decode<TypeDecl>(record(point, {{"trivial", record({{"ctor", text("Demo.Point.mk")},
                                                                  {"field", integer(0)}})}})),
              trivial);
}

TEST(ReadInterface, RefusesMalformedRecords) {
    struct Case {
        std::string input;
        std::string error;
    };
    // An export has no facade member, unlike an extern requirement. Trust and each of its lists
    // are required, and an integer is never a facade parameter.
    const Case exports[] = {
        {record(export_members(), {{"facade", kNull}}),
         semantic("unknown field `facade`, expected one of `name`, `module`, `lean_type`, "
                  "`type_params`, `params`, `result`, `source`, `trust`")},
        {record(export_members(), {}, {"trust"}), semantic("missing field `trust`")},
        {record(export_members(), {{"params", bytes("\x01")}}),
         semantic("invalid type: integer `1`, expected enum FacadeParam")},
        {record(export_members(), {{"trust", record(trust(), {}, {"extern_dependencies"})}}),
         semantic("missing field `extern_dependencies`")},
    };
    for (const Case& c : exports) {
        EXPECT_EQ(error_of<Export>(c.input), c.error) << testing::PrintToString(c.input);
    }
    const std::string sorry_prefix = map(2) + text("axioms") + array(0) + text("depends_on_sorry");
    // A non-bool for depends_on_sorry is refused by a positional error at the byte where the
    // integer starts, not by a semantic() message.
    EXPECT_EQ(error_of<Trust>(sorry_prefix + integer(0)), expected_bool_at(sorry_prefix.size()));
    const std::string ctor_prefix = map(2) + text("tag") + integer(0) + text("tag");
    // A duplicate key inside a constructor is refused before the map's second entry is read.
    EXPECT_EQ(error_of<CtorDecl>(ctor_prefix + integer(0)), semantic("duplicate field `tag`"));
    // A trivial-structure record without its field index is refused even when the rest of the type
    // is absent, as its error comes first here.
    EXPECT_EQ(error_of<TypeDecl>(
                  record({{"name", text("T")}, {"trivial", record({{"ctor", text("T.mk")}})}})),
              semantic("missing field `field`"));
    EXPECT_EQ(error_of<FieldDecl>(record({{"name", text("x")}, {"ty", text("nat")}})),
              semantic("missing field `kind`"));
    // Each list in an interface is checked element by element, so a byte inside a byte string
    // fails as an integer.
    EXPECT_EQ(error_of<Interface>(record({{"exports", array(0)}, {"types", bytes("\x09")}})),
              semantic("invalid type: integer `9`, expected struct TypeDecl"));
    EXPECT_EQ(error_of<Interface>(record({{"exports", bytes("\x09")}})),
              semantic("invalid type: integer `9`, expected struct Export"));
    EXPECT_EQ(error_of<FacadeSignature>(record({{"type_params", array(0)}, {"params", array(0)}})),
              semantic("missing field `result`"));
}

}  // namespace
}  // namespace vorpa::driver
