// Suggestions for arguments a command does not know: the closest known word within two edits.
#include "platform/command_line_usage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpa::platform {
namespace {

TEST(Suggestion, TheClosestWordWithinTwoEdits) {
    const std::vector<std::string> commands{"generate", "check", "inspect", "ir", "setup"};
    struct Case {
        std::string given;
        std::string suggested;  // empty: no suggestion
    };
    const Case cases[] = {
        {"chek", "check"},    // a letter left out
        {"checkk", "check"},  // one too many
        {"chack", "check"},   // one replaced
        {"setpu", "setup"},   // two neighbours swapped: one edit
        {"gneerate", "generate"},
        {"genrate", "generate"},
        {"insepct", "inspect"},
        {"ri", "ir"},      // a swap in a two-letter word
        {"chk", "check"},  // two edits
        {"chx", ""},       // three edits
        {"gen", ""},       // an abbreviation is five edits away
        {"x", ""},         // as many edits as `ir` has letters
        {"check", "check"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(suggestion(c.given, commands),
                  c.suggested.empty() ? "" : "; did you mean `" + c.suggested + "`?")
            << c.given;
    }
    // Of two equally close words the first is suggested.
    EXPECT_EQ(suggestion("bat", {"bit", "bag"}), "; did you mean `bit`?");
    EXPECT_EQ(suggestion("anything", {}), "");
}

}  // namespace
}  // namespace vorpa::platform
