/*
 * Tests for the pre-pass that removes --<name>_out and --<name>_opt arguments from the command
 * line before other parsing. Every other argument passes through unchanged into `remaining`.
 * Output directories go into `outputs` and each KEY=VALUE pair into `options`, both in
 * command-line order. Any malformed argument makes the whole split fail with a VRP0107 error.
 */
#include "cli/output_args.h"

#include <gtest/gtest.h>

namespace vorpa::cli {
namespace {

using Args = std::vector<std::string>;

TEST(OutputOptions, AreTakenOutInCommandLineOrder) {
    // "=y" gives a pair whose key is empty, which is accepted; an item with no `=` at all is
    // refused.
    auto split = take_output_options(
        {"vorpa", "generate", "--c_out", "out", "--python_opt=package=x,=y", "--rust_out=r"});
    ASSERT_TRUE(split) << split.error().text();
    EXPECT_EQ(split->remaining, (Args{"vorpa", "generate"}));
    EXPECT_EQ(split->output_args.outputs,
              (std::vector<OutputArg>{{"c", "out"}, {"rust", "r"}}));
    EXPECT_EQ(split->output_args.options,
              (std::vector<OutputOption>{{"python", "package", "x"}, {"python", "", "y"}}));
}

TEST(OutputOptions, ValuesAndPassThrough) {
    struct Case {
        const char* label;
        Args args;
        Args remaining;
        std::vector<OutputArg> outputs;
        std::vector<OutputOption> options;
    };
    // Cases shown here: a value given as a separate argument is taken even when it starts with
    // "--"; a pair is split at its first `=`; outputs after a bare "--" are still taken; and
    // arguments that only resemble the pattern (a single dash, or "_output") pass through
    // unchanged.
    const Case cases[] = {
        {"separate value that looks like an option",
         {"vorpa", "generate", "--go_out", "--verify"},
         {"vorpa", "generate"},
         {{"go", "--verify"}},
         {}},
        {"pairs in order, further = in the value",
         {"vorpa", "--go_opt=package=demo,mode=fast,k=a=b"},
         {"vorpa"},
         {},
         {{"go", "package", "demo"}, {"go", "mode", "fast"}, {"go", "k", "a=b"}}},
        {"empty value of a pair", {"vorpa", "--go_opt=k="}, {"vorpa"}, {}, {{"go", "k", ""}}},
        {"repeats are kept",
         {"vorpa", "--go_out=a", "--go_out=b"},
         {"vorpa"},
         {{"go", "a"}, {"go", "b"}},
         {}},
        {"empty inline directory", {"vorpa", "--c_out="}, {"vorpa"}, {{"c", ""}}, {}},
        {"rust is taken out too",
         {"vorpa", "--rust_opt=a=b"},
         {"vorpa"},
         {},
         {{"rust", "a", "b"}}},
        {"after a bare -- and after --name",
         {"vorpa", "--name", "--c_out=x", "--", "--go_out=y"},
         {"vorpa", "--name", "--"},
         {{"c", "x"}, {"go", "y"}},
         {}},
        {"other options pass unchanged",
         {"vorpa", "--", "--config=a_out", "--verify", "--outdir", "--x_output", "--opt", "-c_out"},
         {"vorpa", "--", "--config=a_out", "--verify", "--outdir", "--x_output", "--opt", "-c_out"},
         {},
         {}},
    };
    for (const Case& c : cases) {
        auto split = take_output_options(c.args);
        ASSERT_TRUE(split) << c.label << ": " << split.error().text();
        EXPECT_EQ(split->remaining, c.remaining) << c.label;
        EXPECT_EQ(split->output_args.outputs, c.outputs) << c.label;
        EXPECT_EQ(split->output_args.options, c.options) << c.label;
    }
}

TEST(OutputOptions, Refusals) {
    struct Case {
        Args args;
        std::string text;
    };
    const std::string kName = " cannot name a generator: use lowercase letters, digits and `-`, "
                              "starting with a letter";
    // A name with no value gets "needs a value" before its name is checked, which is why
    // "--Go_out" differs from "--Go_out=x". An empty item, including a trailing comma or an empty
    // option string, is refused as ``.
    const Case cases[] = {
        {{"vorpa", "--c_out"}, "error[VRP0107]: --c_out needs a value"},
        {{"vorpa", "--Go_out"}, "error[VRP0107]: --Go_out needs a value"},
        {{"vorpa", "--Go_out=x"}, "error[VRP0107]: `Go`" + kName},
        {{"vorpa", "--_out=x"}, "error[VRP0107]: ``" + kName},
        {{"vorpa", "--1c_out=x"}, "error[VRP0107]: `1c`" + kName},
        {{"vorpa", "--c_d_out=x"}, "error[VRP0107]: `c_d`" + kName},
        {{"vorpa", "--\xC3\xA9_out=x"}, "error[VRP0107]: `\xC3\xA9`" + kName},
        {{"vorpa", "--c_opt=a=1,b"}, "error[VRP0107]: --c_opt takes KEY=VALUE pairs, not `b`"},
        {{"vorpa", "--c_opt=a=1,,b=2"}, "error[VRP0107]: --c_opt takes KEY=VALUE pairs, not ``"},
        {{"vorpa", "--c_opt=a=1,"}, "error[VRP0107]: --c_opt takes KEY=VALUE pairs, not ``"},
        {{"vorpa", "--c_opt="}, "error[VRP0107]: --c_opt takes KEY=VALUE pairs, not ``"},
        // The first failure ends the pre-pass.
        {{"vorpa", "--Go_out=x", "--c_out"}, "error[VRP0107]: `Go`" + kName},
    };
    for (const Case& c : cases) {
        auto split = take_output_options(c.args);
        ASSERT_FALSE(split) << c.text;
        EXPECT_EQ(split.error().text(), c.text);
    }
}

}  // namespace
}  // namespace vorpa::cli
