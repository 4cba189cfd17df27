/*
 * Reads encoded code records, from blocks and statements down to literals and arguments, and
 * compares each result with a record built by hand or with an exact error text. Inputs come either
 * from hex digits through hex or from the support builders that write CBOR items, and decode reads
 * them as the record type under test; error_text gives the message of a failed read. The tests
 * cover encodings as given, lenient forms of one content, values left for the validator, each kind
 * of malformed input, and upper bounds on the records' size in memory.
 */
#include <gtest/gtest.h>

#include "bir/code.h"
#include "tests/bir/bir_test_support.h"

namespace vorpa::bir {
namespace {

using namespace vorpa::bir::test;
using namespace vorpa::test::cbor;

// Turns the spaced hex digits used below into a string of the bytes they stand for, since decode
// takes a string and from_hex gives a vector.
std::string hex(std::string_view digits) {
    const auto bytes = from_hex(digits);
    return {bytes.begin(), bytes.end()};
}

// Each expected record is built field by field, so a read that succeeds but fills a field wrongly
// still fails the comparison.
TEST(ReadCode, WorkerEncodingsReadAsTheRecordsTheyEncode) {
    EXPECT_EQ(
        decode<Block>(hex("a2 65 73 74 6d 74 73 80 6a 74 65 72 6d 69 6e 61 74 6f 72 a1 63 72 65 74 "
                          "a1 63 61 72 67 a1 63 76 61 72 01")),
        block({}, ret(var(1))));
    EXPECT_EQ(
        decode<Stmt>(hex("a1 63 6c 65 74 a3 62 74 79 67 74 6f 62 6a 65 63 74 63 76 61 72 02 64 65 "
                         "78 70 72 a1 63 6c 69 74 a1 63 6e 75 6d 63 31 30 30")),
        (Stmt{Stmt::Let{2, IrType::TObject, lit_num("100")}}));
    // A terminator given as a bare name with no content reads as the unit variant, and an empty
    // stmts array gives an empty list.
    EXPECT_EQ(decode<Block>(
                  entries({{text("stmts"), array(0)}, {text("terminator"), text("unreachable")}})),
              block({}, unreachable()));
}

// A program holds millions of statements and blocks, most of them small: an increment is 12
// bytes, and a block usually ends in a return. Their size is what a read program costs; names
// are texts of 8 bytes, not strings of 32.
TEST(ReadCode, StatementsAndBlocksStaySmall) {
    // These are upper bounds only: a record may shrink freely, but one grown past its limit fails
    // here, and a record that contains another grows with it.
    EXPECT_LE(sizeof(Text), 8u);
    EXPECT_LE(sizeof(CtorInfo), 24u);
    EXPECT_LE(sizeof(Expr), 48u);
    EXPECT_LE(sizeof(Stmt), 40u);
    EXPECT_LE(sizeof(Terminator), 40u);
    EXPECT_LE(sizeof(Block), 56u);
    // Alt carries a constructor's info and a whole block, up to 24 plus 56 bytes, so its limit of
    // 88 leaves room for little else.
    EXPECT_LE(sizeof(Alt), 88u);
}

TEST(ReadCode, ABoolMemberHoldingAnIntegerFailsAtItsOffset) {
    // The worker's encoding of a parameter, with `borrow` (at offset 23) changed to 1.
    EXPECT_EQ(
        error_text(decode<Param>(hex("a3 62 74 79 66 6f 62 6a 65 63 74 63 76 61 72 01 66 62 6f 72 "
                                     "72 6f 77 01"))),
        R"(Semantic(Some(23), "expected bool"))");
    // A tagged integer in a bool member fails the same way; the expected offset counts from the
    // start of this input, so changing any earlier entry moves it.
    const std::string inc = variant("inc", entries({{text("var"), integer(1)},
                                                    {text("count"), integer(1)},
                                                    {text("checked"), tag(1) + integer(1)},
                                                    {text("persistent"), kFalse}}));
    EXPECT_EQ(error_text(decode<Stmt>(inc)), R"(Semantic(Some(27), "expected bool"))");
}

TEST(ReadCode, AcceptsTheFieldsOfAContentInAnyForm) {
    // Six forms of one content must read as this statement: keys in either order, an
    // indefinite-length map, byte-string keys with one behind tag 6, a positional array, and that
    // array with the whole variant behind tag 24.
    const Stmt expected{Stmt::SetTag{5, 2}};
    for (const std::string& form : {
             variant("set_tag", entries({{text("tag"), integer(2)}, {text("var"), integer(5)}})),
             variant("set_tag", entries({{text("var"), integer(5)}, {text("tag"), integer(2)}})),
             variant("set_tag",
                     kIndefiniteMap + text("tag") + integer(2) + text("var") + integer(5) + kBreak),
             variant("set_tag",
                     entries({{bytes("tag"), integer(2)}, {tag(6) + bytes("var"), integer(5)}})),
             variant("set_tag", elements({integer(5), integer(2)})),
             tag(24) + variant("set_tag", elements({integer(5), integer(2)})),
         }) {
        // The positional forms give var before tag, the record's member order, even though the
        // first keyed form lists tag first.
        const auto stmt = decode<Stmt>(form);
        ASSERT_TRUE(stmt) << stmt.error().text();
        EXPECT_EQ(*stmt, expected);
    }
}

TEST(ReadCode, ReadsValuesThatOnlyTheValidatorJudges) {
    // 4294967295 is the largest u32, so it reads here, while 4294967296 fails as out of range
    // further down; whether such a var exists is not the reader's concern.
    const auto read_case =
        decode<Terminator>(variant("case", entries({{text("var"), integer(4294967295)},
                                                    {text("alts"), array(0)},
                                                    {text("var_ty"), text("object")},
                                                    {text("type_name"), text("")}})));
    EXPECT_EQ(read_case, (Terminator{Terminator::Case{std::string(), 4294967295, IrType::Object, {}}}));
    // Positional inc elements fill var, count, checked and persistent in that order, and a count
    // of 0 is kept as it is.
    EXPECT_EQ(decode<Stmt>(variant("inc", elements({integer(1), integer(0), kFalse, kTrue}))),
              (Stmt{Stmt::Inc{1, 0, false, true}}));
    // Number literals keep their digits as text, so a leading zero, no digits at all and forty
    // digits beyond any machine integer all come back unchanged.
    for (const std::string digits : {"007", "", "1234567890123456789012345678901234567890"}) {
        EXPECT_EQ(decode<Expr>(variant("lit", variant("num", text(digits)))), lit_num(digits));
    }
}

TEST(ReadCode, NamesEachRecordVariantInItsArrayFormMessage) {
    struct Case {
        std::string input;  // the variant with an empty array as its content
        std::string expected;
    };
    const auto empty = [](std::string_view name) { return variant(name, array(0)); };
    // Each count is the number of members the variant's record has, as a positional form reads
    // them; the message says `1 element` for one and `elements` otherwise.
    const Case cases[] = {
        {empty("let"), "struct variant Stmt::Let with 3 elements"},
        {empty("join"), "struct variant Stmt::Join with 3 elements"},
        {empty("set"), "struct variant Stmt::Set with 3 elements"},
        {empty("set_tag"), "struct variant Stmt::SetTag with 2 elements"},
        {empty("uset"), "struct variant Stmt::Uset with 3 elements"},
        {empty("sset"), "struct variant Stmt::Sset with 5 elements"},
        {empty("inc"), "struct variant Stmt::Inc with 4 elements"},
        {empty("dec"), "struct variant Stmt::Dec with 4 elements"},
        {empty("del"), "struct variant Stmt::Del with 1 element"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(decode<Stmt>(c.input)),
                  semantic("invalid length 0, expected " + c.expected));
    }
    // Unreachable is absent because it has no content and so no length to check.
    const Case terminators[] = {
        {empty("case"), "struct variant Terminator::Case with 4 elements"},
        {empty("ret"), "struct variant Terminator::Ret with 1 element"},
        {empty("jmp"), "struct variant Terminator::Jmp with 2 elements"},
    };
    for (const Case& c : terminators) {
        EXPECT_EQ(error_text(decode<Terminator>(c.input)),
                  semantic("invalid length 0, expected " + c.expected));
    }
    const Case alts[] = {
        {empty("ctor"), "struct variant Alt::Ctor with 2 elements"},
        {empty("default"), "struct variant Alt::Default with 1 element"},
    };
    for (const Case& c : alts) {
        EXPECT_EQ(error_text(decode<Alt>(c.input)),
                  semantic("invalid length 0, expected " + c.expected));
    }
    // Lit is absent: its content is a newtype rather than a struct, so it has no length message.
    const Case exprs[] = {
        {empty("ctor"), "struct variant Expr::Ctor with 2 elements"},
        {empty("reset"), "struct variant Expr::Reset with 2 elements"},
        {empty("reuse"), "struct variant Expr::Reuse with 4 elements"},
        {empty("proj"), "struct variant Expr::Proj with 2 elements"},
        {empty("uproj"), "struct variant Expr::Uproj with 2 elements"},
        {empty("sproj"), "struct variant Expr::Sproj with 3 elements"},
        {empty("fap"), "struct variant Expr::Fap with 2 elements"},
        {empty("pap"), "struct variant Expr::Pap with 2 elements"},
        {empty("ap"), "struct variant Expr::Ap with 2 elements"},
        {empty("box"), "struct variant Expr::Box with 2 elements"},
        {empty("unbox"), "struct variant Expr::Unbox with 1 element"},
        {empty("is_shared"), "struct variant Expr::IsShared with 1 element"},
    };
    for (const Case& c : exprs) {
        EXPECT_EQ(error_text(decode<Expr>(c.input)),
                  semantic("invalid length 0, expected " + c.expected));
    }
    // A non-empty array of the wrong length fails the same way with its own length; the first
    // elements here are values their places accept, so only the count is at fault.
    EXPECT_EQ(
        error_text(decode<Terminator>(variant("case", elements({text("Bool"), integer(1)})))),
        semantic("invalid length 2, expected struct variant Terminator::Case with 4 elements"));
    EXPECT_EQ(
        error_text(decode<Terminator>(variant("ret", elements({text("erased"), text("erased")})))),
        semantic("invalid length 2, expected struct variant Terminator::Ret with 1 element"));
}

TEST(ReadCode, ListsTheVariantsOfAnUnknownName) {
    const std::string name = text("nop");
    // An unknown name lists every variant of the type, in order.
    EXPECT_EQ(error_text(decode<Stmt>(name)),
              semantic("unknown variant `nop`, expected one of `let`, `join`, `set`, `set_tag`, "
                       "`uset`, `sset`, `inc`, `dec`, `del`"));
    EXPECT_EQ(error_text(decode<Terminator>(name)),
              semantic("unknown variant `nop`, expected one of `case`, `ret`, `jmp`, "
                       "`unreachable`"));
    // With two variants the message reads `a or b` in place of `one of`.
    EXPECT_EQ(error_text(decode<Alt>(name)),
              semantic("unknown variant `nop`, expected `ctor` or `default`"));
    EXPECT_EQ(error_text(decode<Expr>(name)),
              semantic("unknown variant `nop`, expected one of `ctor`, `reset`, `reuse`, `proj`, "
                       "`uproj`, `sproj`, `fap`, `pap`, `ap`, `box`, `unbox`, `lit`, "
                       "`is_shared`"));
    // Literal's variants both carry content, so the unknown name is given with some.
    EXPECT_EQ(error_text(decode<Literal>(variant("nop", text("1")))),
              semantic("unknown variant `nop`, expected `num` or `str`"));
    EXPECT_EQ(error_text(decode<Arg>(name)),
              semantic("unknown variant `nop`, expected `var` or `erased`"));
}

TEST(ReadCode, RefusesMalformedCodeWithItsMessages) {
    const std::string unreachable_block =
        entries({{text("stmts"), array(0)}, {text("terminator"), text("unreachable")}});
    struct Case {
        std::string input;
        std::string error;
    };
    // Keys are matched exactly, so `Var` is unknown; a tag on a variant's content fails, though
    // the same tag before the whole variant reads; an indefinite map is not taken as a variant,
    // though it is as a content; a block must be a map, not a positional array; and a byte string
    // given for a list reads as a sequence of integers, the first of which, 9, is refused as a
    // Stmt.
    const Case cases[] = {
        {variant("let", entries({{text("var"), integer(1)},
                                 {text("expr"), variant("unbox", elements({integer(0)}))}})),
         semantic("missing field `ty`")},
        {variant("sset", entries({})), semantic("missing field `var`")},
        {variant("sset", entries({{text("var"), integer(1)}})), semantic("missing field `index`")},
        {variant("del", entries({{text("vars"), integer(1)}})),
         semantic("unknown field `vars`, expected `var`")},
        {variant("del", entries({{text("Var"), integer(1)}})),
         semantic("unknown field `Var`, expected `var`")},
        {variant("let", entries({{text("x"), integer(1)}})),
         semantic("unknown field `x`, expected one of `var`, `ty`, `expr`")},
        {variant("del", entries({{text("var"), text("1")}})),
         semantic("invalid type: string, expected integer")},
        {variant("set_tag",
                 tag(24) + entries({{text("var"), integer(5)}, {text("tag"), integer(2)}})),
         semantic("invalid type: enum, expected struct variant Stmt::SetTag")},
        {kIndefiniteMap + text("del") + entries({{text("var"), integer(1)}}) + kBreak,
         semantic("invalid type: map, expected enum")},
        {variant("join", entries({{text("id"), integer(0)},
                                  {text("params"), array(0)},
                                  {text("body"), elements({array(0), text("unreachable")})}})),
         semantic("invalid type: sequence, expected map")},
        {variant("join", entries({{text("id"), integer(0)},
                                  {text("params"), array(0)},
                                  {text("body"), entries({{text("stmts"), bytes("\x09")}})}})),
         semantic("invalid type: integer `9`, expected enum Stmt")},
    };
    for (const Case& c : cases) {
        // The cases carry no labels, so the encoded input is printed to name the one that failed.
        EXPECT_EQ(error_text(decode<Stmt>(c.input)), c.error) << testing::PrintToString(c.input);
    }
    const std::string case_content_missing =
        variant("case", entries({{text("type_name"), text("Bool")},
                                 {text("var"), integer(1)},
                                 {text("var_ty"), text("uint8")}}));
    EXPECT_EQ(error_text(decode<Terminator>(case_content_missing)),
              semantic("missing field `alts`"));
    // With several fields missing, the message names the first in the record's order, var before
    // var_ty and alts.
    EXPECT_EQ(error_text(decode<Terminator>(
                  variant("case", entries({{text("type_name"), text("Bool")}})))),
              semantic("missing field `var`"));
    // The misspelled key fails as unknown, and that is reported rather than the missing
    // terminator.
    EXPECT_EQ(error_text(decode<Block>(
                  entries({{text("stmts"), array(0)}, {text("terminators"), kNull}}))),
              semantic("unknown field `terminators`, expected `stmts` or `terminator`"));
    EXPECT_EQ(error_text(decode<CtorInfo>(entries({{text("name"), text("C")}}))),
              semantic("missing field `tag`"));
    // All five CtorInfo fields are listed, in order, when a key is unknown.
    EXPECT_EQ(error_text(decode<CtorInfo>(entries({{text("size2"), integer(0)}}))),
              semantic("unknown field `size2`, expected one of `name`, `tag`, `size`, `usize`, "
                       "`ssize`"));
    // A repeated key fails even when both values are the same valid block.
    EXPECT_EQ(
        error_text(decode<Alt>(variant("default", entries({{text("body"), unreachable_block},
                                                           {text("body"), unreachable_block}})))),
        semantic("duplicate field `body`"));
    // 4294967296 is one past the largest u32, so an Arg var fails here though 4294967295 reads as
    // a Case var above.
    EXPECT_EQ(error_text(decode<Arg>(variant("var", integer(4294967296)))),
              semantic("invalid value: integer `4294967296`, expected u32"));
    // Lit needs a content, so its name alone is refused.
    EXPECT_EQ(error_text(decode<Expr>(variant("lit", text("num")))),
              semantic("invalid type: unit variant, expected newtype variant"));
    // Erased is the reverse: a unit variant takes no content, not even null.
    EXPECT_EQ(error_text(decode<Arg>(variant("erased", kNull))),
              semantic("invalid type: null, expected unit variant"));
}

}  // namespace
}  // namespace vorpa::bir
