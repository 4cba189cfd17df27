#include "platform/text.h"

#include <gtest/gtest.h>

namespace vorpa::platform {
namespace {

TEST(QuoteText, EscapesAsShownToPeople) {
    struct Case {
        std::string input;
        std::string quoted;
    };
    // Expected outputs are raw strings, so each backslash in them is a literal character of the
    // output.
    const Case cases[] = {
        {"", R"("")"},
        {"leanprover/lean4:v4.0.0", R"("leanprover/lean4:v4.0.0")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\n\t\r", R"("\n\t\r")"},
        {std::string("a\0b", 3), R"("a\0b")"},
        {"\x07", R"("\u{7}")"},
        {"\x7f", R"("\u{7f}")"},
        {"e\xCC\x81", R"("e\u{301}")"},      // combining acute accent
        {"\xC2\xA0", R"("\u{a0}")"},         // no-break space
        {"\xC2\xAD", R"("\u{ad}")"},         // soft hyphen (format)
        {"\xE2\x80\xA8", R"("\u{2028}")"},   // line separator
        {"\xC3\xA9'", "\"\xC3\xA9'\""},      // printable letter and apostrophe stay
        {"\xE2\x97\xBE", "\"\xE2\x97\xBE\""},
        {"a\xFF" "b", R"("a\u{fffd}b")"},    // not UTF-8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quote_text(c.input), c.quoted) << c.input;
    }
}

TEST(TerminalText, KeepsLinesAndEscapesWhatMovesTheTerminal) {
    struct Case {
        std::string input;
        std::string shown;
    };
    const Case cases[] = {
        {"plain \xC3\xA9 text\n\tnext", "plain \xC3\xA9 text\n\tnext"},
        {"\x1b[2Jcleared", R"(\u{1b}[2Jcleared)"},
        {"a\rb", R"(a\u{d}b)"},
        {"\xE2\x80\xAEright-to-left", R"(\u{202e}right-to-left)"},  // bidi override
        {"\xE2\x81\xA6isolate", R"(\u{2066}isolate)"},
        {"\xE2\x80\xA8", R"(\u{2028})"},
        {"quote \" and \\ stay", "quote \" and \\ stay"},
        {"a\xFF", R"(a\u{fffd})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(terminal_text(c.input), c.shown) << c.input;
}

TEST(Utf8Lossy, ReplacesEachIllFormedRunOnce) {
    EXPECT_EQ(utf8_lossy("plain"), "plain");
    // Each stray continuation byte is a run of its own and gets its own replacement, but a
    // sequence cut short at the end is one run.
    EXPECT_EQ(utf8_lossy("a\x80\x80" "b"), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
    EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");          // cut short
    EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong
    EXPECT_EQ(utf8_lossy("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

TEST(CharacterCount, CountsEachIllFormedRunAsOne) {
    EXPECT_EQ(character_count(""), 0u);
    EXPECT_EQ(character_count("-L"), 2u);
    EXPECT_EQ(character_count("\xC3\xA9"), 1u);
    EXPECT_EQ(character_count("\xF0\x9F\x98\x80x"), 2u);
    // The count is 4: 'a', one for each of the two stray bytes, and 'b'.
    EXPECT_EQ(character_count("a\x80\x80" "b"), 4u);  // as utf8_lossy replaces it
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        std::string input;
        std::string trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"name\r\n", "name"},
        {"\xC2\xA0\xE3\x80\x80name\xE2\x80\xA8", "name"},  // no-break, ideographic, line sep.
        {"a b", "a b"},                                    // inner white space stays
        {"\xEF\xBB\xBFname", "\xEF\xBB\xBFname"},          // a byte-order mark is no space
        {" \xFF ", "\xFF"},                                // nor is a byte that is not UTF-8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trim_white_space(c.input), c.trimmed) << c.input;
    }
    EXPECT_TRUE(is_utf8("\xE2\x82\xAC"));
    EXPECT_FALSE(is_utf8("\xE2\x82"));
}

// Long ASCII runs are skipped in words: what follows them is checked at every alignment.
TEST(IsUtf8, ChecksWhatFollowsAsciiRunsAtEveryAlignment) {
    // Lengths 0 to 17 put the sequence after the ASCII run at every offset within and past two
    // 8-byte words. The values of after place the end of the string just before, on and after a
    // word boundary.
    for (std::size_t before = 0; before < 18; ++before) {
        for (std::size_t after : {0, 1, 7, 8, 9}) {
            const std::string a(before, 'a');
            const std::string b(after, 'b');
            EXPECT_TRUE(is_utf8(a + "\xE2\x82\xAC" + b)) << before << " " << after;
            EXPECT_FALSE(is_utf8(a + "\xE2\x82" + b)) << before << " " << after;
            EXPECT_FALSE(is_utf8(a + "\x80" + b)) << before << " " << after;
            EXPECT_FALSE(is_utf8(a + "\xC0\xAF" + b)) << before << " " << after;
            EXPECT_FALSE(is_utf8(a + b + "\xF4\x90\x80\x80")) << before << " " << after;
        }
    }
}

TEST(TrimEndWhiteSpace, KeepsLeadingWhiteSpace) {
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"  line1\nline2\n\n", "  line1\nline2"},
        {"a\xC2\xA0\xE2\x80\xA8", "a"},
        {"a \xFF ", "a \xFF"},
    };
    for (const auto& [text, trimmed] : rows) {
        // Only the end is trimmed, so leading spaces stay, and the newline inside the text stays
        // too.
        EXPECT_EQ(trim_end_white_space(text), trimmed) << text;
    }
}

}  // namespace
}  // namespace vorpa::platform
