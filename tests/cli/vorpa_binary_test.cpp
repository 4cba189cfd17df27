// Drives the built `vorpa` as a user would: exit statuses and which stream gets what.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace vorpa::cli {
namespace {

using test::run_program;

TEST(VorpaBinary, VersionAndHelpGoToStandardOutput) {
    const auto version = run_program(VORPA_BINARY, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "vorpa 1.108.38\n");

    const auto help = run_program(VORPA_BINARY, {"help", "generate"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--runtime-dir"), std::string::npos);
    EXPECT_TRUE(help.err.empty());
}

TEST(VorpaBinary, NoArgumentsShowsTheRootHelpOnStandardError) {
    const auto run = run_program(VORPA_BINARY, {});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find("Generate C, Go, Python, Swift, TypeScript and Rust from Lean programs"),
              std::string::npos);
}

TEST(VorpaBinary, UsageErrorsExitWithTwo) {
    EXPECT_EQ(run_program(VORPA_BINARY, {"gen"}).status, 2);
    EXPECT_EQ(run_program(VORPA_BINARY, {"generate", "--verify", "--link"}).status, 2);
    EXPECT_EQ(run_program(VORPA_BINARY, {"check", "--target", "x"}).status, 2);
}

TEST(VorpaBinary, UsageErrorsNameArgumentsInOrderAndShowTheUsage) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
        std::string usage;
    };
    const Case cases[] = {
        {{"check", "a", "b", "c"},
         "The following arguments were not expected: a b c",
         "vorpa check [OPTIONS]"},
        {{"check", "--bogus", "x"},
         "The following arguments were not expected: --bogus x",
         "vorpa check [OPTIONS]"},
        {{"--bogus", "check", "x"},
         "The following arguments were not expected: --bogus x",
         "vorpa check [OPTIONS]"},
        {{"inspect", "A", "B", "C"},
         "The following arguments were not expected: B C",
         "vorpa inspect [OPTIONS] DECLARATION"},
        {{"runtime", "fetch", "a", "--bogus"},
         "The following arguments were not expected: a --bogus",
         "vorpa runtime fetch [OPTIONS]"},
        {{"chek", "x", "y"},
         "The following arguments were not expected: chek x y",
         "vorpa [OPTIONS] SUBCOMMAND"},
        {{"check", "--version"},
         "The following argument was not expected: --version",
         "vorpa check [OPTIONS]"},
        {{"inspect"}, "DECLARATION is required", "vorpa inspect [OPTIONS] DECLARATION"},
        {{"generate", "--verify", "--link"},
         "--verify excludes --link",
         "vorpa generate [OPTIONS]"},
        {{"assurance", "--format", "xml"},
         "--format: xml not in {human,json}",
         "vorpa assurance [OPTIONS] [DECLARATION]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const auto run = run_program(VORPA_BINARY, c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.empty());
        EXPECT_EQ(run.err,
                  c.message + "\nUsage: " + c.usage + "\nRun with --help for more information.\n");
    }

    const auto help = run_program(VORPA_BINARY, {"help", "bogus"});
    EXPECT_EQ(help.status, 2);
    EXPECT_EQ(help.err,
              "error: unrecognized subcommand 'bogus'\nUsage: vorpa [OPTIONS] SUBCOMMAND\n");
}

TEST(VorpaBinary, OutputOptionErrorsComeFirstAndExitWithOne) {
    const auto bad_name = run_program(VORPA_BINARY, {"generate", "--Go_out=x"});
    EXPECT_EQ(bad_name.status, 1);
    EXPECT_EQ(bad_name.err,
              "error[VRP0107]: `Go` cannot name a generator: use lowercase letters, digits and "
              "`-`, starting with a letter\n");

    // The pre-pass runs before the parser, so its error wins over --help.
    const auto with_help = run_program(VORPA_BINARY, {"--help", "--go_opt=a"});
    EXPECT_EQ(with_help.status, 1);
    EXPECT_TRUE(with_help.out.empty());
    EXPECT_EQ(with_help.err, "error[VRP0107]: --go_opt takes KEY=VALUE pairs, not `a`\n");

    const auto missing = run_program(VORPA_BINARY, {"generate", "--c_out"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "error[VRP0107]: --c_out needs a value\n");
}

TEST(VorpaBinary, AParsedCommandReachesTheDispatcher) {
    const auto run = run_program(VORPA_BINARY, {"runtime", "fetch", "--root", "X"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("error[VRP"));
}

}  // namespace
}  // namespace vorpa::cli
