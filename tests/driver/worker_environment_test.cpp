/*
 * Runs real commands through /usr/bin/env to check how worker_environment shapes a child's
 * environment, and feeds sample text to collect_lake_env. In hermetic mode only the listed
 * variables survive, in list order, and earlier command edits are dropped. In inherited mode only
 * the toolchain variables are removed. collect_lake_env turns `lake env` output into ordered name
 * and value pairs and fails on the first line that has no '='.
 */
#include "driver/worker_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/helpers/scoped_env.h"

namespace vorpa::driver {
namespace {

// The environment a command would start with, in its order, through the real runner.
std::vector<std::string> environment_of(platform::Command command) {
    // The -0 flag makes env end each entry with NUL instead of a newline, so values that contain
    // newlines still split correctly.
    command.arg("-0");
    const auto ran = platform::run(command);
    EXPECT_TRUE(ran && ran->status.success());
    std::vector<std::string> entries;
    // When the run fails, an empty list is returned after the EXPECT above has already recorded
    // the failure.
    std::istringstream in(ran ? ran->out : "");
    for (std::string entry; std::getline(in, entry, '\0');)
        entries.push_back(entry);
    return entries;
}

bool has_name(const std::vector<std::string>& entries, const std::string& name) {
    for (const std::string& entry : entries) {
        // Matching on name plus "=" keeps, for example, PATHX from counting as PATH.
        if (entry.starts_with(name + "=")) return true;
    }
    return false;
}

TEST(WorkerEnvironment, HermeticKeepsOnlyTheListedVariablesInListOrder) {
    vorpa::test::ScopedEnv env;
    // Clearing every kept variable first means the result holds only the four set below.
    for (const std::string_view name : kHermeticKeptVariables)
        env.unset(std::string(name));
    env.set("TMPDIR", "/tmp/x")
        .set("PATH", "/usr/bin:/bin")
        .set("LANG", "C.UTF-8")
        .set("ELAN_HOME", "/elan")
        .set("LEAN_PATH", "/lean")
        .set("VORPA_UNRELATED", "1");
    platform::Command command("/usr/bin/env");
    command.env("EARLIER_EDIT", "dropped");
    worker_environment(command, true);
    // The order follows the kept list, not the order the variables were set. LEAN_PATH and
    // VORPA_UNRELATED are not on the list and disappear, as does the command's own earlier edit.
    EXPECT_EQ(environment_of(command),
              (std::vector<std::string>{"PATH=/usr/bin:/bin", "TMPDIR=/tmp/x", "LANG=C.UTF-8",
                                        "ELAN_HOME=/elan"}));
}

TEST(WorkerEnvironment, HermeticValuesNeedNotBeUnicode) {
    vorpa::test::ScopedEnv env;
    env.set("HOME", "/home/\xff\xfe");
    platform::Command command("/usr/bin/env");
    worker_environment(command, true);
    // A value with bytes that are not valid UTF-8 passes through unchanged and appears exactly
    // once.
    EXPECT_TRUE(std::ranges::count(environment_of(command), "HOME=/home/\xff\xfe") == 1);
}

TEST(WorkerEnvironment, InheritedLosesTheToolchainVariables) {
    vorpa::test::ScopedEnv env;
    for (const std::string_view name : kWorkerBuildRemovedVariables) {
        env.set(std::string(name), "from the tool");
    }
    env.set("VORPA_KEPT", "1");
    platform::Command command("/usr/bin/env");
    worker_environment(command, false);
    const std::vector<std::string> entries = environment_of(command);
    for (const std::string_view name : kWorkerBuildRemovedVariables) {
        EXPECT_FALSE(has_name(entries, std::string(name))) << name;
    }
    EXPECT_TRUE(has_name(entries, "VORPA_KEPT"));
    EXPECT_TRUE(has_name(entries, "PATH"));
}

TEST(CollectLakeEnv, PairsInLineOrder) {
    // The trailing carriage return is stripped, the blank line is skipped, "FOO=" yields no value,
    // and the final line is read without a newline.
    const auto pairs = collect_lake_env("LEAN_PATH=a;b\r\n\nFOO=\nLEAN_GITHASH=abc");
    ASSERT_TRUE(pairs) << pairs.error().text();
    EXPECT_EQ(*pairs, (std::vector<LakeEnvPair>{
                          {"LEAN_PATH", "a;b"}, {"FOO", std::nullopt}, {"LEAN_GITHASH", "abc"}}));
    const auto none = collect_lake_env("");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(CollectLakeEnv, StopsAtALineWithoutEquals) {
    // Parsing stops at the second line, so B=2 is never reached. The error quotes the line with
    // its quotes escaped.
    const auto pairs = collect_lake_env("A=1\nLake 5.0 says \"hi\"\nB=2\n");
    ASSERT_FALSE(pairs);
    EXPECT_EQ(pairs.error().text(),
              "error[VRP0104]: unexpected `lake env` output line \"Lake 5.0 says \\\"hi\\\"\"");
}

}  // namespace
}  // namespace vorpa::driver
