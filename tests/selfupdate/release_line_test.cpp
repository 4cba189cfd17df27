/*
 * Checks how a baked release line splits into its four space-separated fields (base URL, channel,
 * environment, comma-separated root keys) and which lines release_line_defect rejects. It also
 * checks that a development build bakes no line and reports linux-x86_64 as its platform.
 */
#include "selfupdate/release_line.h"

#include <gtest/gtest.h>

namespace vorpa::selfupdate {
namespace {

TEST(ReleaseLineTest, FourFieldsWithDistinctRoots) {
    const std::string line = "https://r.test release prod K1,K2,K3";
    EXPECT_EQ(release_line_defect(line), std::nullopt);
    const ReleaseLine split = split_release_line(line);
    EXPECT_EQ(split.base_url, "https://r.test");
    EXPECT_EQ(split.channel, "release");
    EXPECT_EQ(split.environment, "prod");
    EXPECT_EQ(split.root_keys, (std::vector<std::string>{"K1", "K2", "K3"}));
    // Empty keys are kept; they only fail when parsed.
    EXPECT_EQ(split_release_line("u c e K1,,K2").root_keys,
              (std::vector<std::string>{"K1", "", "K2"}));

    // A double space makes an empty field, so this line counts 5 parts. The empty line still
    // splits into 1 part, and the text after the colon is then empty.
    EXPECT_EQ(release_line_defect("u c  e K"),
              "this vorpa's baked release line has 5 parts, not 4: u c  e K");
    EXPECT_EQ(release_line_defect(""), "this vorpa's baked release line has 1 parts, not 4: ");
    EXPECT_EQ(release_line_defect("u c e K1,K2,K1"),
              "this vorpa's baked release line names the root key K1 twice: u c e K1,K2,K1");
}

TEST(ReleaseLineTest, ADevelopmentBuildHasNone) {
    EXPECT_EQ(baked_release_line_text(), "");
    EXPECT_FALSE(baked_release_line().has_value());
    EXPECT_EQ(release_platform(), "linux-x86_64");
}

}  // namespace
}  // namespace vorpa::selfupdate
