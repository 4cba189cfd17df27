/*
 * Tests the text form of programs, declarations, blocks, parameters and arguments. Small cases are
 * built in memory with the support helpers, and the two larger ones are decoded from CBOR fixture
 * files. Block cases print after an existing prefix to show that print_block appends at a given
 * indentation depth, two spaces per level. String literals get quoted and escaped, while number
 * literals print exactly as stored.
 */
#include "bir/print.h"

#include <gtest/gtest.h>

#include "tests/bir/bir_test_support.h"

namespace vorpa::bir {
namespace {

using namespace vorpa::bir::test;
using namespace vorpa::test::cbor;

// Reads a fixture from the directory named by VORPA_BIR_FIXTURES; on a decode failure it records
// the error and returns an empty Program, so the comparison that follows fails instead of the test
// crashing.
Program fixture(const std::string& name) {
    const auto program =
        decode<Program>(read_file(std::string(VORPA_BIR_FIXTURES) + "/" + name + ".cbor"));
    EXPECT_TRUE(program) << name << ": " << program.error().text();
    return program ? *program : Program{};
}

TEST(PrintDeclaration, FunctionsAndExterns) {
    // The third argument marks the parameter borrowed, which prints as "@&" before its type.
    const Param borrowed = param(1, IrType::TObject, true);
    struct Case {
        Declaration declaration;
        std::string text;
    };
    // A function without parameters prints no parentheses; the quote marks inside the inline text
    // are escaped in the output.
    const Case cases[] = {
        {function("f", {}, IrType::Object, block({}, ret(var(1)))), "def f : obj :=\n  ret x_1\n"},
        {function("g", {param(1, IrType::Erased), param(2, IrType::TObject, true)}, IrType::Erased,
                  block({}, ret(erased()))),
         "def g (x_1 : ◾) (x_2 : @& tobj) : ◾ :=\n  ret ◾\n"},
        {extern_function("Nat.toUInt64", {borrowed}, IrType::UInt64,
                         {ExternEntry::Standard{"c", "lean_uint64_of_nat"}}),
         "extern Nat.toUInt64 (x_1 : @& tobj) : u64 := c \"lean_uint64_of_nat\"\n"},
        {extern_function("h", {}, IrType::Object, {ExternEntry::Inline{"cpp", "#1 + \"x\""}}),
         "extern h : obj := cpp inline \"#1 + \\\"x\\\"\"\n"},
        {extern_function("h", {}, IrType::Object, {ExternEntry::Adhoc{"all"}}),
         "extern h : obj := adhoc all\n"},
        {extern_function("h", {}, IrType::Object), "extern h : obj := opaque\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(print_declaration(c.declaration), c.text);
    }

    // Only the selected entry prints; the other entries and exported_by do not.
    Declaration exported = extern_function("h", {}, IrType::Void);
    // Taken by reference so the entry and exported_by are added to the declaration itself.
    auto& body = std::get<Body::Extern>(exported.body.kind);
    body.entries.push_back({ExternEntry::Adhoc{"all"}});
    body.exported_by = "h.impl";
    exported.origin = "h";
    // The appended adhoc entry does not change the printed entry, which stays "opaque" as in the
    // case above.
    EXPECT_EQ(print_declaration(exported), "extern h : void := opaque\n");
}

TEST(PrintProgram, VersionInitializersAndDeclarations) {
    // Braced as version, modules, declarations; a bare version gives only the header line.
    EXPECT_EQ(print_program({3, {}, {}}), "-- Bridge IR version 3\n");

    // A module without initializers prints nothing; declarations follow each other directly.
    Program program{7,
                    {{"Quiet", {"Init"}, {}}, {"Loud", {}, {{Initializer::Io{"Loud.hello"}}}}},
                    {function("a", {}, IrType::Object, block({}, ret(var(1)))),
                     extern_function("b", {}, IrType::Object)}};
    // Quiet has no initializers and so prints no module header; Loud's Io initializer prints as a
    // "run" line.
    EXPECT_EQ(print_program(program),
              "-- Bridge IR version 7\n"
              "-- module Loud initializers:\n"
              "--   run Loud.hello\n"
              "def a : obj :=\n"
              "  ret x_1\n"
              "extern b : obj := opaque\n");
}

TEST(PrintProgram, EveryFormOfTheModel) {
    // The fixture covers each type, expression, statement and terminator, including a reuse with
    // "!", a numeral with a leading zero kept as written, and a case whose alternatives stand at
    // the case's own depth.
    EXPECT_EQ(print_program(fixture("every_form")), R"(-- Bridge IR version 3
-- module Demo initializers:
--   run Demo.initLog
--   Demo.counter := run Demo.counter._init
extern Demo.add (x_1 : u64) (x_2 : u64) : u64 := c "demo_add"
def Demo.types (x_1 : float) (x_2 : float32) (x_3 : u8) (x_4 : u16) (x_5 : u32) (x_6 : u64) (x_7 : usize) (x_8 : ◾) (x_9 : @& obj) (x_10 : @& tobj) (x_11 : tagged) (x_12 : void) : void :=
  ⊥
def Demo.walk (x_1 : obj) (x_2 : u8) : tobj :=
  let x_3 : obj := ctor_0.1.8[Prod.mk] x_1 ◾;
  let x_4 : obj := reset[2] x_3;
  let x_5 : obj := reuse! x_4 in ctor_0[Prod.mk] x_1 x_1;
  let x_6 : tobj := proj[1] x_5;
  let x_7 : usize := uproj[2] x_5;
  let x_8 : u64 := sproj[3, 8] x_5;
  let x_9 : tobj := Nat.add x_6 x_6;
  let x_10 : obj := pap Demo.walk._lambda_1 x_9;
  let x_11 : tobj := app x_10 x_6;
  let x_12 : tobj := box x_8;
  let x_13 : u64 := unbox x_12;
  let x_14 : tobj := 1234567890123456789012345678901234567890;
  let x_15 : tobj := 007;
  let x_16 : obj := "héllo ◾\n\"«»\"";
  let x_17 : u8 := isShared x_5;
  block_1 (x_20 : @& obj) :=
    inc x_20;
    ret x_20
  set x_5[0] := ◾;
  setTag x_5 := 243;
  uset x_5[2] := x_7;
  sset x_5[3, 8] : u64 := x_13;
  inc[ref] x_1 2;
  dec x_1;
  del x_4;
  case[Bool] x_2 : u8 of
  Bool.true →
    jmp block_1 x_3
  default →
    ⊥
)");
}

TEST(PrintProgram, NestedJoinPointsAndCases) {
    // Join point bodies stand one level deeper than their declaration, nested ones again deeper,
    // and a case inside a join body indents from there.
    EXPECT_EQ(print_program(fixture("joins_and_case")), R"(-- Bridge IR version 3
def Demo.pick (x_1 : obj) (x_2 : @& tobj) : tobj :=
  block_3 (x_4 : tobj) :=
    let x_5 : u8 := isShared x_4;
    block_6 (x_7 : @& tobj) :=
      dec x_4;
      ret x_7
    case[Bool] x_5 : u8 of
    Bool.false →
      jmp block_6 x_2
    default →
      jmp block_6 x_4
  let x_8 : tobj := proj[0] x_1;
  case[Demo.Tree] x_1 : obj of
  Demo.Tree.leaf →
    ⊥
  Demo.Tree.node →
    jmp block_3 x_8
)");
}

// Builds an inc on x_1; with checked set, a count other than 1 prints after the variable, while an
// unchecked inc prints "[ref]" even when it is also persistent.
Stmt inc(std::uint32_t count, bool checked, bool persistent) {
    return {Stmt::Inc{1, count, checked, persistent}};
}
// Builds a dec on x_1 with the same flags; its count never prints.
Stmt dec(std::uint32_t count, bool checked, bool persistent) {
    return {Stmt::Dec{1, count, checked, persistent}};
}

TEST(PrintBlock, StatementLinesAndIndentation) {
    // Its printed head is ctor_1.0.8[C], while the all-zero unnamed one below prints as ctor_0[].
    const CtorInfo scalars{"C", 1, 0, 0, 8};
    const CtorInfo unnamed{"", 0, 0, 0, 0};
    struct Case {
        Block block;
        std::size_t depth;
        std::string text;
    };
    const Case cases[] = {
        {block({}, unreachable()), 0, "⊥\n"},
        {block({inc(1, true, false)}, ret(var(1))), 1, "  inc x_1;\n  ret x_1\n"},
        {block({inc(3, true, false), inc(0, true, false), inc(1, false, false), inc(1, false, true),
                inc(1, true, true)},
               unreachable()),
         1,
         "  inc x_1 3;\n  inc x_1 0;\n  inc[ref] x_1;\n  inc[ref] x_1;\n  inc[persistent] x_1;\n"
         "  ⊥\n"},
        // A dec never shows its count.
        {block({dec(2, true, false), dec(1, false, true), dec(1, true, true)}, unreachable()), 1,
         "  dec x_1;\n  dec[ref] x_1;\n  dec[persistent] x_1;\n  ⊥\n"},
        {block({let(2, IrType::Object, {Expr::Ctor{scalars, {var(1)}}}),
                let(3, IrType::Tagged, {Expr::Ctor{unnamed, {}}}),
                let(4, IrType::Object, {Expr::Reuse{2, unnamed, false, {erased()}}})},
               unreachable()),
         0,
         "let x_2 : obj := ctor_1.0.8[C] x_1;\nlet x_3 : tagged := ctor_0[];\n"
         "let x_4 : obj := reuse x_2 in ctor_0[] ◾;\n⊥\n"},
        // An erased argument prints ◾ wherever arguments stand.
        {block({let(2, IrType::Object, {Expr::Fap{"f", {erased(), var(1)}}}),
                let(3, IrType::Object, {Expr::Fap{"g", {}}}),
                let(4, IrType::Object, {Expr::Pap{"f", {erased()}}}),
                let(5, IrType::Object, {Expr::Ap{4, {erased()}}}),
                {Stmt::Set{5, 0, erased()}}},
               jmp(9, {erased(), var(2)})),
         0,
         "let x_2 : obj := f ◾ x_1;\nlet x_3 : obj := g;\nlet x_4 : obj := pap f ◾;\n"
         "let x_5 : obj := app x_4 ◾;\nset x_5[0] := ◾;\njmp block_9 ◾ x_2\n"},
        // A join point's body stands one level deeper; what follows the join does not.
        {block({join(4, {}, block({}, ret(var(1)))), {Stmt::Del{1}}}, jmp(4, {})), 1,
         "  block_4 :=\n    ret x_1\n  del x_1;\n  jmp block_4\n"},
        // Alternative heads stand at the depth of their case, their bodies one deeper.
        {block({}, case_of(1, IrType::Object,
                           {ctor_alt(0, block({}, case_of(2, IrType::UInt8,
                                                          {default_alt(block({}, ret(var(2))))}))),
                            default_alt(block({}, unreachable()))})),
         1,
         "  case[T] x_1 : obj of\n  T.c0 →\n    case[T] x_2 : u8 of\n    default →\n"
         "      ret x_2\n  default →\n    ⊥\n"},
        {block({}, case_of(1, IrType::Object, {})), 2, "    case[T] x_1 : obj of\n"},
    };
    for (const Case& c : cases) {
        // Starting from "prefix\n" shows that print_block appends to out rather than replacing it.
        std::string out = "prefix\n";
        // A depth of 1 indents each top line by two spaces and a depth of 2 by four.
        print_block(out, c.block, c.depth);
        EXPECT_EQ(out, "prefix\n" + c.text);
    }
}

TEST(PrintBlock, StringLiteralsInTheQuotedForm) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"a\"b\\c\n\t\r", R"("a\"b\\c\n\t\r")"},
        {"e\xCC\x81", R"("e\u{301}")"},  // combining acute accent (Grapheme_Extend)
        {"1\xC2\xA0"
         "2",
         R"("1\u{a0}2")"},  // no-break space
        {"\x07", R"("\u{7}")"},
        {std::string("a\0b", 3), R"("a\0b")"},
        {"\xC2\xAD\xE2\x80\xA8", R"("\u{ad}\u{2028}")"},  // format character, line separator
        {"\xC3\xA9'", "\"\xC3\xA9'\""},                   // printable letters and ' stay
        {"", R"("")"},
    };
    for (const Case& c : cases) {
        std::string out;
        // Each text is wrapped in a let so it goes through the same statement printer as other
        // expressions.
        print_block(out, block({let(1, IrType::Object, lit_str(c.text))}, ret(var(1))), 0);
        EXPECT_EQ(out, "let x_1 : obj := " + c.quoted + ";\nret x_1\n");
    }
    // Number literals print as stored, unquoted, whatever their form.
    std::string out;
    print_block(out, block({let(1, IrType::UInt8, lit_num("0x1F"))}, ret(var(1))), 0);
    EXPECT_EQ(out, "let x_1 : u8 := 0x1F;\nret x_1\n");
}

TEST(PrintParamsAndArgs, EachItemBringsItsLeadingBlank) {
    // Empty lists print nothing, so a name joined to them needs no trimming.
    EXPECT_EQ(print_params({}), "");
    EXPECT_EQ(print_args({}), "");
    // Each item brings its own leading blank: "def f" followed by this text reads "def f (x_0 :
    // usize) …".
    EXPECT_EQ(print_params({param(0, IrType::USize), param(7, IrType::Void, true)}),
              " (x_0 : usize) (x_7 : @& void)");
    // The largest 32-bit index prints in full decimal.
    EXPECT_EQ(print_args({var(4294967295), erased()}), " x_4294967295 ◾");
    // A single argument has no leading blank.
    EXPECT_EQ(print_arg(erased()), "◾");
}

}  // namespace
}  // namespace vorpa::bir
