#include "platform/path_clash.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorpa::platform {
namespace {

TEST(PathClash, FoldsLetterCaseAndNormalisationOnly) {
    EXPECT_EQ(folded_file_name("README.Md"), folded_file_name("readme.md"));
    EXPECT_EQ(folded_file_name("caf\u00e9"), folded_file_name("cafe\u0301"));  // NFC, NFD
    EXPECT_EQ(folded_file_name("CAF\u00c9"), folded_file_name("cafe\u0301"));
    EXPECT_EQ(folded_file_name("\u1e9e"), folded_file_name("\u00df"));  // capital and small sharp s
    // Folding is one character for one, as file systems fold.
    EXPECT_NE(folded_file_name("Stra\u00dfe"), folded_file_name("STRASSE"));
    EXPECT_EQ(folded_file_name("\u212b"), folded_file_name("\u00e5"));  // Angstrom sign, å
    // Compatibility forms are other names to a file system: a ligature, a full-width letter.
    EXPECT_NE(folded_file_name("\ufb01"), folded_file_name("fi"));
    EXPECT_NE(folded_file_name("\uff21"), folded_file_name("a"));
    EXPECT_NE(folded_file_name("a.txt"), folded_file_name("a.txt "));
    // Bytes that are not UTF-8 stay as they are, so two such names never meet in U+FFFD.
    EXPECT_EQ(folded_file_name("A\xff"), "A\xff");
    EXPECT_NE(folded_file_name("\xfe"), folded_file_name("\xff"));
}

TEST(PathClash, FindsTheFirstClashInListOrder) {
    using Kind = PathClash::Kind;
    struct Case {
        std::vector<std::string> paths;
        std::optional<PathClash> clash;
    };
    const Case cases[] = {
        {{"a.txt", "b.txt", "src/a.txt", "src/b/c.txt"}, std::nullopt},
        {{"a.txt", "A.TXT"}, PathClash{0, 1, Kind::SameFile}},
        {{"x", "caf\u00e9/a", "cafe\u0301/a"}, PathClash{1, 2, Kind::SameFile}},
        // Two files in one folded directory are two files.
        {{"Src/a", "src/b"}, std::nullopt},
        {{"Src/a", "src/A"}, PathClash{0, 1, Kind::SameFile}},
        // A file where a later path needs a directory, and the other way round.
        {{"lib", "LIB/x.h"}, PathClash{0, 1, Kind::FileAsDirectory}},
        {{"a/b/c", "a/B"}, PathClash{1, 0, Kind::FileAsDirectory}},
        {{"a", "a/b"}, PathClash{0, 1, Kind::FileAsDirectory}},
        {{"a", "a"}, PathClash{0, 1, Kind::SameFile}},
    };
    for (const Case& c : cases) {
        const auto clash = find_path_clash(c.paths);
        ASSERT_EQ(clash.has_value(), c.clash.has_value()) << c.paths.front();
        if (!clash) continue;
        EXPECT_EQ(clash->file, c.clash->file) << c.paths.front();
        EXPECT_EQ(clash->other, c.clash->other) << c.paths.front();
        EXPECT_EQ(clash->kind, c.clash->kind) << c.paths.front();
    }
}

}  // namespace
}  // namespace vorpa::platform
