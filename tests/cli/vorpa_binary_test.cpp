// Drives the built `vorpa` as a user would: exit statuses and which stream gets what.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/helpers/run_program.h"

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

// One line "error: ..." that names the first argument no command defines, with the closest
// known option or command word when one is at most two edits away, then the usage.
TEST(VorpaBinary, UsageErrorsNameTheArgumentSuggestAndShowTheUsage) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
        std::string usage;
    };
    const Case cases[] = {
        {{"check", "a", "b", "c"}, "unexpected argument `a`", "vorpa check [OPTIONS]"},
        {{"check", "--bogus", "x"}, "unexpected argument `--bogus`", "vorpa check [OPTIONS]"},
        {{"--bogus", "check", "x"}, "unexpected argument `--bogus`", "vorpa check [OPTIONS]"},
        {{"inspect", "A", "B", "C"},
         "unexpected argument `B`",
         "vorpa inspect [OPTIONS] DECLARATION"},
        {{"runtime", "fetch", "a", "--bogus"},
         "unexpected argument `a`",
         "vorpa runtime fetch [OPTIONS]"},
        {{"check", "--version"}, "unexpected argument `--version`", "vorpa check [OPTIONS]"},
        // Suggestions: a command word, an option with its value, a global option after the
        // command word, a per-language output option, a nested command word.
        {{"chek", "x", "y"},
         "unexpected argument `chek`; did you mean `check`?",
         "vorpa [OPTIONS] SUBCOMMAND"},
        {{"generate", "--runtime-dri=dist"},
         "unexpected argument `--runtime-dri=dist`; did you mean `--runtime-dir`?",
         "vorpa generate [OPTIONS]"},
        {{"generate", "--verfy"},
         "unexpected argument `--verfy`; did you mean `--verify`?",
         "vorpa generate [OPTIONS]"},
        {{"check", "--confg", "x.toml"},
         "unexpected argument `--confg`; did you mean `--config`?",
         "vorpa check [OPTIONS]"},
        {{"generate", "--c-out=gen/c"},
         "unexpected argument `--c-out=gen/c`; did you mean `--c_out`?",
         "vorpa generate [OPTIONS]"},
        {{"runtime", "fech"},
         "unexpected argument `fech`; did you mean `fetch`?",
         "vorpa runtime [OPTIONS] SUBCOMMAND"},
        // Too far from anything, or an output option where only generate takes one.
        {{"gen"}, "unexpected argument `gen`", "vorpa [OPTIONS] SUBCOMMAND"},
        {{"check", "--c-out=x"}, "unexpected argument `--c-out=x`", "vorpa check [OPTIONS]"},
        // The parser's own errors, its first word in lower case unless it is a name.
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
        EXPECT_EQ(run.err, "error: " + c.message + "\nUsage: " + c.usage +
                               "\nRun with --help for more information.\n");
    }

    const auto help = run_program(VORPA_BINARY, {"help", "chek"});
    EXPECT_EQ(help.status, 2);
    EXPECT_EQ(help.err,
              "error: unrecognized subcommand `chek`; did you mean `check`?\nUsage: vorpa "
              "[OPTIONS] SUBCOMMAND\nRun with --help for more information.\n");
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
