/*
 * Tests for build_output_list, which turns command-line outputs and options plus a ProjectFile
 * into a list of output requests. A command line naming any output replaces every configured
 * output. Otherwise the configured outputs are used: Rust's out-dir is held separately and the
 * rest follow the language order. Relative command-line directories resolve against the current
 * directory, relative configured ones against the base directory, and `given` keeps the text as
 * written. Conflicts and empty results are refused with VRP0107.
 */
#include "cli/output_list.h"

#include <gtest/gtest.h>

#include "tests/helpers/temp_directory.h"

namespace vorpa::cli {
namespace {

using std::filesystem::path;
using test::CurrentDirectory;
using test::TempDirectory;

// Wraps output directories and options, in order, into OutputArgs.
OutputArgs outputs(std::vector<OutputArg> dirs, std::vector<OutputOption> options = {}) {
    return OutputArgs{std::move(dirs), std::move(options)};
}

// A language table with the given out and options and no extern types.
config::Language table(std::optional<path> out, std::map<std::string, std::string> options = {}) {
    return config::Language{std::move(out), std::move(options), {}};
}

// Outputs are built in a scratch current directory; the configuration lives elsewhere.
class OutputListTest : public ::testing::Test {
  protected:
    // Builds against the fixture's file, with base as the configuration's directory.
    error::Result<OutputList> build(const OutputArgs& args) const {
        return build_output_list(args, file, base.path());
    }
    // Collapses a result to "accepted" or its error text, so successes and refusals can be
    // compared the same way.
    std::string refusal(const OutputArgs& args) const {
        auto list = build(args);
        if (list) return "accepted";
        return list.error().text();
    }

    TempDirectory cwd;
    TempDirectory base;
    // Members are initialised in declaration order, so cwd exists before enter makes it the
    // current directory. Relative command-line outputs then land in cwd, kept apart from base.
    CurrentDirectory enter{cwd.path()};
    config::ProjectFile file;
};

TEST_F(OutputListTest, TheCommandLineReplacesEveryConfiguredOutput) {
    file.rust.out_dir = "gen/rust";
    file.c = table("gen/c", {{"prefix", "conf"}, {"keep", "yes"}});
    file.c->extern_types["Lean.T"] = config::ExternType{"pkg", "T"};
    file.go = table("gen/go");

    // Rust is not named on the command line, so the configured out-dir is dropped and rust_out
    // stays empty. Go's configured output is dropped too.
    auto list = build(outputs({{"python", "py"}, {"c", "/abs/c"}},
                              {{"c", "prefix", "cli"}}));
    ASSERT_TRUE(list) << list.error().text();
    EXPECT_FALSE(list->rust_out);
    ASSERT_EQ(list->outputs.size(), 2u);
    EXPECT_EQ(list->outputs[0], (OutputRequest{"python", cwd.path() / "py", "py", {}, {}}));
    // The configured table still lends its options, under the command line's, and its types.
    EXPECT_EQ(list->outputs[1], (OutputRequest{"c",
                                               "/abs/c",
                                               "/abs/c",
                                               {{"keep", "yes"}, {"prefix", "cli"}},
                                               {{"Lean.T", config::ExternType{"pkg", "T"}}}}));

    auto rust = build(outputs({{"rust", "r"}}));
    ASSERT_TRUE(rust) << rust.error().text();
    // A relative directory is joined to the current directory, while rust_given keeps "r" as
    // written.
    EXPECT_EQ(rust->rust_out, cwd.path() / "r");
    EXPECT_EQ(rust->rust_given, "r");
    EXPECT_TRUE(rust->outputs.empty());
}

// Configured outputs are listed go, swift, ts, then plug-ins by name. Tables without `out` (c and
// ada) produce no output. Relative directories are joined to base and absolute ones are kept.
TEST_F(OutputListTest, ConfiguredOutputsFollowTheLanguageOrderAgainstTheBaseDirectory) {
    file.rust.out_dir = "gen/rust";
    file.plugins["zig"] = table("gen/zig");
    file.plugins["ada"] = table(std::nullopt);
    file.ts = table("/abs/ts");
    file.go = table("gen/go", {{"package", "conf"}});
    file.c = table(std::nullopt, {{"prefix", "p"}});
    file.swift = table("gen/swift");

    auto list = build(outputs({}, {{"go", "package", "cli"}}));
    ASSERT_TRUE(list) << list.error().text();
    EXPECT_EQ(list->rust_out, base.path() / "gen/rust");
    std::vector<std::pair<std::string, path>> found;
    for (const OutputRequest& output : list->outputs)
        found.emplace_back(output.language, output.dir);
    EXPECT_EQ(found, (std::vector<std::pair<std::string, path>>{
                         {"go", base.path() / "gen/go"},
                         {"swift", base.path() / "gen/swift"},
                         {"ts", "/abs/ts"},
                         {"zig", base.path() / "gen/zig"},
                     }));
    // The command-line option replaces the configured `package` rather than joining it.
    EXPECT_EQ(list->outputs[0].options, (std::map<std::string, std::string>{{"package", "cli"}}));
    // Reports show them as the configuration wrote them.
    EXPECT_EQ(list->outputs[0].given, "gen/go");
    EXPECT_EQ(list->rust_given, "gen/rust");
}

// The order of checks is visible in the cases: a Rust option is refused first; then duplicate
// outputs; then a repeated option key; then an option for a language with no output; then overlap.
// Overlap is judged on normalised directories but reported with the given text, the enclosing one
// first, and directories in cwd are compared whether relative or absolute.
TEST_F(OutputListTest, Refusals) {
    file.go = table("gen/go");
    const std::string dir = cwd.path().string();
    const struct {
        OutputArgs args;
        std::string error;
    } cases[] = {
        {outputs({{"c", "a"}}, {{"rust", "k", "v"}}),
         "the Rust generator's settings are typed: set them in the [rust] table of vorpa.toml"},
        // Option checks come before the outputs are looked at.
        {outputs({{"c", "a"}, {"c", "b"}}, {{"rust", "k", "v"}}),
         "the Rust generator's settings are typed: set them in the [rust] table of vorpa.toml"},
        {outputs({{"c", "a"}, {"go", "g"}, {"c", "b"}}), "--c_out is given twice"},
        {outputs({{"rust", "a"}, {"rust", "b"}}), "--rust_out is given twice"},
        {outputs({{"go", "g"}}, {{"go", "package", "a"}, {"go", "package", "b"}}),
         "--go_opt gives the option `package` twice"},
        {outputs({{"c", "a"}}, {{"go", "k", "v"}}), "--go_opt is given without an output for go"},
        {outputs({{"c", "a"}}, {{"zz", "k", "v"}, {"go", "k", "v"}}),
         "--go_opt is given without an output for go"},
        // Shown as written.
        {outputs({{"c", "out"}, {"go", "out/go"}}),
         "outputs must be in separate directories: out and out/go overlap"},
        {outputs({{"go", "out/go"}, {"rust", "out"}}),
         "outputs must be in separate directories: out and out/go overlap"},
        {outputs({{"c", "out"}, {"go", "out"}}),
         "outputs must be in separate directories: out and out overlap"},
        {outputs({{"c", "out"}, {"go", dir + "/out/go"}}),
         "outputs must be in separate directories: out and " + dir + "/out/go overlap"},
        // Compared as the directories they name, shown as given.
        {outputs({{"c", "x/../out"}, {"go", "out"}}),
         "outputs must be in separate directories: x/../out and out overlap"},
        {outputs({{"c", "out/"}, {"go", "./out/go"}}),
         "outputs must be in separate directories: out/ and ./out/go overlap"},
        {outputs({{"c", "deep/a"}, {"go", "b"}, {"python", "deep"}}),
         "outputs must be in separate directories: deep and deep/a overlap"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(c.args), "error[VRP0107]: " + c.error);
    }

    // "out" and "out2" share only a prefix of characters, not a directory, so they are accepted;
    // sibling directories named out are accepted too.
    for (const OutputArgs& fine : {outputs({{"c", "out"}, {"go", "out2"}, {"rust", "out-r"}}),
                                   outputs({{"c", "a/out"}, {"go", "b/out"}})}) {
        EXPECT_EQ(refusal(fine), "accepted");
    }
}

// Tables without `out` do not count as outputs, and an option with no output at all yields this
// message rather than the missing-output one. A Rust out-dir on its own is enough, with no other
// outputs.
TEST_F(OutputListTest, NothingToGenerate) {
    const std::string message =
        "error[VRP0107]: nothing to generate: pass --<language>_out=DIR, or set `out` of a "
        "language or `out-dir` of [rust] in vorpa.toml";
    EXPECT_EQ(refusal(outputs({})), message);
    file.c = table(std::nullopt, {{"prefix", "p"}});
    file.plugins["zig"] = table(std::nullopt);
    EXPECT_EQ(refusal(outputs({})), message);
    // An option without any output at all is told that nothing is to be generated.
    EXPECT_EQ(refusal(outputs({}, {{"c", "k", "v"}})), message);

    file.rust.out_dir = "gen/rust";
    auto rust_only = build(outputs({}));
    ASSERT_TRUE(rust_only) << rust_only.error().text();
    EXPECT_EQ(rust_only->rust_out, base.path() / "gen/rust");
}

}  // namespace
}  // namespace vorpa::cli
