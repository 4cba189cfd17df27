/*
 * Tests BlockWriter, which writes a multi-line template into a string at a given depth and fills
 * $name$ holes with texts. The template's common indentation is stripped, and each further step of
 * four blanks becomes one indentation unit; blanks short of a step stay blanks. Every line is also
 * prefixed with depth units. A hole alone on its line takes a multi-line text indented to its
 * column. Mistakes in the template or in the texts panic.
 */
#include "codegen/core/block_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/panic.h"

namespace vorpa::codegen {
namespace {

// One row of a table. The holes are kept as pairs because emit receives them as a braced list.
struct BlockCase {
    const char* what;
    std::string_view unit;
    std::size_t depth;
    std::string_view block;
    std::vector<std::pair<std::string, std::string>> holes;
    std::string_view expected;
};

std::string emitted(const BlockCase& c) {
    std::string out;
    const BlockWriter writer(out, c.unit, c.depth);
    // Builds a braced hole list of the row's length from its first entries. The rows below use no
    // more than two holes.
    switch (c.holes.size()) {
        case 0:
            writer.emit(c.block);
            break;
        case 1:
            writer.emit(c.block, {{c.holes[0].first, c.holes[0].second}});
            break;
        default:
            writer.emit(c.block, {{c.holes[0].first, c.holes[0].second},
                                  {c.holes[1].first, c.holes[1].second}});
    }
    return out;
}

TEST(BlockWriter, Cases) {
    // Worked rules: the first line break and the closing line of indentation go, and a blank or
    // whitespace-only line inside becomes a bare line break. "$$" writes one dollar sign. An empty
    // hole alone on its line removes the line, while a line whose only holes are empty inline
    // holes keeps its line break.
    const BlockCase cases[] = {
        {"the common indentation goes, deeper lines keep theirs",
         "    ",
         0,
         R"(
            def f(self):
                return 1
        )",
         {},
         "def f(self):\n    return 1\n"},
        {"blank lines inside stay, as line breaks alone",
         "    ",
         0,
         R"(


            x = 1
              
            y = 2
        )",
         {},
         "\n\nx = 1\n\ny = 2\n"},
        {"a trailing blank line before the closing one stays", "    ", 0, "\na\n\n", {}, "a\n\n"},
        {"a text without the opening line break, as a file reads",
         "    ",
         0,
         "a\n  b\n",
         {},
         "a\n  b\n"},
        {"the writer's depth comes first",
         "    ",
         2,
         R"(
            x
                y
        )",
         {},
         "        x\n            y\n"},
        {"two blanks per level",
         "  ",
         1,
         R"(
            if (a) {
                b();
            }
        )",
         {},
         "  if (a) {\n    b();\n  }\n"},
        {"tabs per level, blanks short of a level stay blanks",
         "\t",
         1,
         R"(
            func f() {
                return x +
                      y
            }
        )",
         {},
         "\tfunc f() {\n\t\treturn x +\n\t\t\t  y\n\t}\n"},
        {"holes inside a line",
         "    ",
         0,
         R"(
            def $name$(self) -> $type$:
        )",
         {{"name", "f"}, {"type", "int"}},
         "def f(self) -> int:\n"},
        {"a hole used twice", "    ", 0, "\n$a$ = $a$\n", {{"a", "x"}}, "x = x\n"},
        {"two dollar signs are one",
         "    ",
         0,
         R"(
            let f = { $$0 + $n$ }
        )",
         {{"n", "1"}},
         "let f = { $0 + 1 }\n"},
        {"a hole alone on its line takes lines at its column",
         "    ",
         1,
         R"(
            def f():
                $body$
            return
        )",
         {{"body", "if x:\n    y()\n\nz()\n"}},
         "    def f():\n        if x:\n            y()\n\n        z()\n    return\n"},
        {"a hole alone with tabs",
         "\t",
         0,
         R"(
            func f() {
                $body$
            }
        )",
         {{"body", "if x {\n\ty()\n}"}},
         "func f() {\n\tif x {\n\t\ty()\n\t}\n}\n"},
        {"an empty hole alone takes its line away",
         "    ",
         0,
         R"(
            a
                $nothing$
            b
        )",
         {{"nothing", ""}},
         "a\nb\n"},
        {"a line with only empty inline holes is a bare line break",
         "    ",
         1,
         "\nx\n$a$$a$\n",
         {{"a", ""}},
         "    x\n\n"},
    };
    for (const BlockCase& c : cases)
        EXPECT_EQ(emitted(c), c.expected) << c.what;
}

TEST(BlockWriter, MistakesOfTheCallerPanic) {
    // Each row breaks one rule: a hole without a text, a text no hole uses, a lone "$", an
    // unclosed hole, a name with a blank, or a multi-line text placed inside a line.
    const BlockCase cases[] = {
        {"a hole without text", "    ", 0, "\n$name$ = 1\n", {}, ""},
        {"a hole alone without text", "    ", 0, "\n    $body$\n", {{"other", ""}}, ""},
        {"a text no hole takes", "    ", 0, "\nx = 1\n", {{"name", "y"}}, ""},
        {"a lone dollar sign", "    ", 0, "\nlet $0 = 1\n", {}, ""},
        {"a hole not closed before the line ends", "    ", 0, "\nx = $v\n", {{"v", "1"}}, ""},
        {"a hole name with other characters", "    ", 0, "\n$a b$\n", {{"a b", "1"}}, ""},
        {"several lines inside a line", "    ", 0, "\nx = $v$\n", {{"v", "1\n2"}}, ""},
    };
    for (const BlockCase& c : cases)
        EXPECT_THROW(emitted(c), Panic) << c.what;
}

// The holes taken are kept as the bits of one word.
TEST(BlockWriter, MoreThan64HolesPanic) {
// Expands to eight holes named p0 to p7. Eight prefixes plus "i" make 65 texts, one more than the
// bits of a 64-bit word.
#define EIGHT_HOLES(p)                                                                  \
    {p "0", "x"}, {p "1", "x"}, {p "2", "x"}, {p "3", "x"}, {p "4", "x"}, {p "5", "x"}, \
        {p "6", "x"}, {p "7", "x"}
    std::string out;
    try {
        BlockWriter(out, "  ").emit("\n$a0$\n", {EIGHT_HOLES("a"),
                                                 EIGHT_HOLES("b"),
                                                 EIGHT_HOLES("c"),
                                                 EIGHT_HOLES("d"),
                                                 EIGHT_HOLES("e"),
                                                 EIGHT_HOLES("f"),
                                                 EIGHT_HOLES("g"),
                                                 EIGHT_HOLES("h"),
                                                 {"i", "x"}});
        ADD_FAILURE() << "65 holes were taken";
    } catch (const Panic& panic) {
        // Checks the message prefix, because the 64 texts left unused would otherwise panic for
        // another reason. Getting this message shows the count is checked first.
        EXPECT_TRUE(panic.message.starts_with("the block has more than 64 holes")) << panic.message;
    }
#undef EIGHT_HOLES
}

TEST(BlockWriter, TextsAsGivenKeepTheirLineBreaksUnindented) {
    std::string out;
    // With HoleText::AsGiven the text is used as is, line breaks included. " B" is neither
    // indented nor rejected inside a line.
    BlockWriter(out, "  ", 1)
        .emit(R"(
            /** Lean's $name$. */
            if (x) {
                throw new Error(`no $name$`);
                $name$
            }
        )",
              {{"name", "A\n B", HoleText::AsGiven}});
    EXPECT_EQ(
        out,
        "  /** Lean's A\n B. */\n  if (x) {\n    throw new Error(`no A\n B`);\n    A\n B\n  }\n");
}

TEST(BlockWriter, InALineWriterAtItsLevel) {
    SourceWriter writer;
    writer.open("impl X {");
    // emit writes at the SourceWriter's current level: after open, that is one level of four
    // blanks.
    emit(writer, R"(
        fn f() {
            $body$
        }
    )",
         {{"body", "g();"}});
    writer.close("}");
    EXPECT_EQ(writer.out, "impl X {\n    fn f() {\n        g();\n    }\n}\n");
}

TEST(BlockWriter, IndentationStopsGrowingAtTheLineWritersLimit) {
    std::string out;
    // The requested depth is clamped to kMaxIndentLevels. The template's four blanks are its
    // common indentation and vanish.
    BlockWriter(out, "\t", SourceWriter::kMaxIndentLevels + 5).emit("\n    x\n");
    EXPECT_EQ(out, std::string(SourceWriter::kMaxIndentLevels, '\t') + "x\n");
}

}  // namespace
}  // namespace vorpa::codegen
