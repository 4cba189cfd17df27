/*
 * Tests SourceWriter, which appends lines to its out string and puts four spaces per indent level
 * before each non-empty line. open writes its line and then raises the level; close lowers the
 * level and then writes its line. The width of the indentation stops at kMaxIndentLevels, and
 * closing at level zero panics.
 */
#include "codegen/core/source_writer.h"

#include <gtest/gtest.h>

#include "platform/panic.h"

namespace vorpa::codegen {
namespace {

// Level 2 gives eight spaces, while the empty line gets none, so no line ends in whitespace.
TEST(SourceWriter, IndentsNonEmptyLinesOnly) {
    SourceWriter writer;
    writer.indent = 2;
    writer.line("x");
    writer.line("");
    writer.line(std::string("y"));
    EXPECT_EQ(writer.out, "        x\n\n        y\n");
}

TEST(SourceWriter, OpenAndCloseFrameABlock) {
    SourceWriter writer;
    writer.open("A");
    writer.line("B");
    writer.close("C");
    EXPECT_EQ(writer.out, "A\n    B\nC\n");
    EXPECT_EQ(writer.indent, 0u);
}

TEST(SourceWriter, NestedBlocksAndEmbeddedLineBreaks) {
    SourceWriter writer;
    writer.open("f() {");
    writer.open("if (x) {");
    // Only the start of the text is indented; after an embedded line break the rest is written as
    // given.
    writer.line("a;\nb;");
    writer.close("}");
    writer.close("}");
    EXPECT_EQ(writer.out, "f() {\n    if (x) {\n        a;\nb;\n    }\n}\n");
}

// Opens past the limit still count, since every one of the closes below succeeds and close panics
// at zero, but the width stays at kMaxIndentLevels * 4 spaces.
TEST(SourceWriter, IndentationStopsGrowingAtItsLimit) {
    SourceWriter writer;
    for (std::size_t level = 0; level < SourceWriter::kMaxIndentLevels + 3; ++level)
        writer.open("{");
    writer.line("x");
    EXPECT_TRUE(
        writer.out.ends_with("\n" + std::string(SourceWriter::kMaxIndentLevels * 4, ' ') + "x\n"));
    for (std::size_t level = 0; level < SourceWriter::kMaxIndentLevels + 3; ++level)
        writer.close("}");
    EXPECT_EQ(writer.indent, 0u);
    EXPECT_TRUE(writer.out.ends_with("    }\n}\n"));
}

// The unsigned level stays at zero instead of wrapping below it.
TEST(SourceWriter, ClosingAnUnopenedBlockIsABrokenInvariant) {
    SourceWriter writer;
    EXPECT_THROW(writer.close("}"), Panic);
    EXPECT_EQ(writer.indent, 0u);
}

}  // namespace
}  // namespace vorpa::codegen
