#include "driver/lake_env.h"

#include <gtest/gtest.h>

namespace vorpa::driver {
namespace {

// The pairs until the end or the first error, the error rendered as "! text".
std::vector<std::string> read_all(std::string_view output) {
    std::vector<std::string> seen;
    LakeEnvPairs pairs = lake_env_pairs(output);
    while (true) {
        auto next = pairs.next();
        if (!next) {
            seen.push_back("! " + next.error().text());
            break;
        }
        if (!*next) break;
        seen.push_back((*next)->name + ((*next)->value ? "=" + *(*next)->value : " (unset)"));
    }
    // A finished sequence stays finished.
    const auto after = pairs.next();
    EXPECT_TRUE(after.has_value() && !after->has_value());
    return seen;
}

TEST(LakeEnvPairs, ReadsLinesUntilTheFirstBadOne) {
    EXPECT_EQ(read_all("LEAN_PATH=/a:/b\r\n\nLEAN_CC=\nbroken"),
              (std::vector<std::string>{
                  "LEAN_PATH=/a:/b",
                  "LEAN_CC (unset)",
                  "! error[VRP0104]: unexpected `lake env` output line \"broken\"",
              }));
}

TEST(LakeEnvPairs, LineCases) {
    struct Case {
        std::string output;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"", {}},
        {"\n\r\n", {}},
        {"A=1\n\r", {"A=1", "! error[VRP0104]: unexpected `lake env` output line \"\\r\""}},
        {"A=b=c\n", {"A=b=c"}},
        // Only a carriage return before a line feed ends a line.
        {"A=x\r", {"A=x\r"}},
        {"A= \n", {"A= "}},
        // A variable without a name cannot be set; it is passed over.
        {"=value\nB=1", {"B=1"}},
        {"  \nB=1", {"! error[VRP0104]: unexpected `lake env` output line \"  \""}},
        {"B=1\nno equals\nC=2\n",
         {"B=1", "! error[VRP0104]: unexpected `lake env` output line \"no equals\""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_all(c.output), c.seen) << c.output;
}

}  // namespace
}  // namespace vorpa::driver
