// The built `vorpa` finding its configuration as a user would, in a scratch directory.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/helpers/address_sanitizer.h"
#include "tests/helpers/run_program.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::cli {
namespace {

using test::run_program;
using test::TempDirectory;

// A vorpa.toml in the working directory together with --project is refused with status 1, before
// any command runs.
TEST(ConfigurationBinary, AFileAndProjectTogetherAreRefused) {
    TempDirectory dir;
    dir.write("vorpa.toml", "project = \"lean\"\n");
    const auto run = run_program(VORPA_BINARY, {"--project", "x", "check"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(run.err, "error[VRP0107]: give either a configuration file or --project, not both\n");
}

// A directory named vorpa.toml is not read as a configuration; the error gives the full path the
// file was looked for at.
TEST(ConfigurationBinary, ADirectoryNamedLikeTheFileIsNoConfiguration) {
    TempDirectory dir;
    std::filesystem::create_directory(dir.path() / "vorpa.toml");
    const auto run = run_program(VORPA_BINARY, {"generate"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "error[VRP0107]: no vorpa configuration: create " +
                           (dir.path() / "vorpa.toml").string() + " or pass --project\n");
}

TEST(ConfigurationBinary, AFileThatIsNotUtf8CannotBeRead) {
    TempDirectory dir;
    // The value holds bytes that are not valid UTF-8, so the file fails as a read error (VRP0105)
    // rather than as a TOML error.
    dir.write("vorpa.toml", "project = \"\xc3\x28\"\n");
    const auto run = run_program(VORPA_BINARY, {"check"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "error[VRP0105]: cannot read " + (dir.path() / "vorpa.toml").string() +
                           ": stream did not contain valid UTF-8\n");
}

// --config points through a symlinked directory, yet the error names sub/vorpa.toml, the path with
// the link resolved. The [c] table refuses target and lists the keys it accepts.
TEST(ConfigurationBinary, AConfigInASubdirectoryIsReadFromItsCanonicalPath) {
    TempDirectory dir;
    dir.write("sub/vorpa.toml", "project = \"lean\"\n[c]\ntarget = \"gen\"\n");
    std::filesystem::create_directory_symlink(dir.path() / "sub", dir.path() / "link");
    const auto run =
        run_program(VORPA_BINARY, {"--config", "link/vorpa.toml", "ir", "f"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "error[VRP0107]: " + (dir.path() / "sub/vorpa.toml").string() +
                           R"(: TOML parse error at line 3, column 1
  |
3 | target = "gen"
  | ^^^^^^
unknown field `target`, expected one of `out`, `options`, `extern-types`
)");
}

// project = "lean" resolves against the configuration's directory sub, not the working directory.
// A failed resolution leaves no .vorpa directory behind.
TEST(ConfigurationBinary, CommandsResolveBeforeTheyStop) {
    TempDirectory dir;
    dir.write("sub/vorpa.toml", "project = \"lean\"\n");
    // A valid configuration gets as far as the command, which looks for the project.
    const auto resolved =
        run_program(VORPA_BINARY, {"--config", "sub/vorpa.toml", "check"}, dir.path());
    EXPECT_EQ(resolved.status, 1);
    EXPECT_TRUE(resolved.err.starts_with("error[VRP0105]: cannot resolve the Lean project " +
                                         (dir.path() / "sub/lean").string() + ": "))
        << resolved.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "sub/.vorpa"));

    // Commands that work on a project need a configuration; runtime and self do not.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"prepare"}, {"setup"}, {"mappings"}, {"inspect", "f"},
          {"assurance"}}) {
        const auto run = run_program(VORPA_BINARY, args, dir.path());
        EXPECT_TRUE(run.err.starts_with("error[VRP0107]: no vorpa configuration")) << args[0];
    }
    // runtime and self go straight to their own errors, showing they do not look for a
    // configuration.
    const auto runtime = run_program(VORPA_BINARY, {"runtime", "path"}, dir.path());
    EXPECT_EQ(runtime.err,
              "error[VRP0108]: this vorpa is a development build, which knows no runtime "
              "release: make a local distribution with `vorpa-dist local DIR` and pass it to "
              "`vorpa generate --runtime-dir DIR`\n");
    const auto update = run_program(VORPA_BINARY, {"self", "update"}, dir.path());
    EXPECT_TRUE(update.err.starts_with("error[VRP0111]: this vorpa is a development build"))
        << update.err;
}

// Runs `check` on a configuration file with the given text; what it reports.
test::ProgramRun check_configuration(const TempDirectory& dir, const std::string& text) {
    // Each call overwrites the same vorpa.toml, so the cases in a loop can share one directory.
    dir.write("vorpa.toml", text);
    return run_program(VORPA_BINARY, {"check"}, dir.path());
}

// Joins count copies of part with separator between them: repeated("a", 3, ".") gives a.a.a, and a
// count of 0 gives nothing.
std::string repeated(std::string_view part, std::size_t count, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += separator;
        text += part;
    }
    return text;
}

TEST(ConfigurationBinary, DeepInputIsAReadingError) {
    // 35000 nested arrays, and 35000 inline tables {a={a=...1}...}, each closed by as many
    // brackets.
    const std::string deep_value = std::string(35000, '[') + std::string(35000, ']');
    const std::string deep_tables = repeated("{a=", 35000, "") + "1" + std::string(35000, '}');
    // Each level within what the parser allows on its own, deep together.
    const std::string nested_dotted =
        "x = " + repeated("{" + repeated("a", 20, ".") + "=", 20, "") + "1" + std::string(20, '}');
    const std::string cases[] = {
        "project = \".\"\n" + repeated("a", 35000, ".") + " = 1\n",
        "project = \".\"\n[" + repeated("a", 35000, ".") + "]\n",
        "project = \".\"\n[[" + repeated("a", 35000, ".") + "]]\n",
        "project = \".\"\n" + repeated("\"a\"", 35000, " . ") + " = 1\n",
        "project = \".\"\n[" + repeated("a", 100, ".") + "]\n" + repeated("b", 100, ".") + " = 1\n",
        "project = \".\"\n" + nested_dotted + "\n",
        "project = \".\"\nx = " + deep_value + "\n",
        "project = \".\"\nx = " + deep_tables + "\n",
    };
    TempDirectory dir;
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        const auto run = check_configuration(dir, text);
        EXPECT_EQ(run.status, 1);
        // Every deep case fails as a TOML error at a reported line and column, naming the file,
        // and ends with the same nesting message whatever construct nests.
        EXPECT_TRUE(run.err.starts_with("error[VRP0107]: " + (dir.path() / "vorpa.toml").string() +
                                        ": TOML parse error at line "))
            << run.err.substr(0, 200);
        EXPECT_TRUE(
            run.err.ends_with("\nnesting too deep: tables, arrays and dotted keys nest "
                              "more than 128 levels here\n"))
            << run.err.substr(0, 200);
    }

    // A hundred levels are still read, up to the first key the file may not have.
    const auto within =
        check_configuration(dir, "project = \".\"\n" + repeated("a", 100, ".") + " = 1\n");
    EXPECT_EQ(within.status, 1);
    EXPECT_TRUE(
        within.err.ends_with("\nunknown field `a`, expected one of `project`, `lean`, "
                             "`rust`, `assurance`, `c`, `go`, `python`, `swift`, `ts`, "
                             "`plugins`\n"))
        << within.err;
}

TEST(ConfigurationBinary, APathWithNulIsRefusedWhereItStands) {
    // A NUL in any path the configuration gives is refused at that value's position.
    struct Case {
        std::string text;
        std::string line;  // the line as the error shows it, with its number
        std::string marker;
        std::string value;
    };
    const Case cases[] = {
        {"project = \".\\u0000/nowhere\"\n", "1 | project = \".\\u0000/nowhere\"",
         "  |           ^^^^^^^^^^^^^^^^^", R"(".\0/nowhere")"},
        {"project = \".\"\n[lean]\ntoolchain-dir = \"/opt\\u0000x\"\n",
         "3 | toolchain-dir = \"/opt\\u0000x\"", "  |                 ^^^^^^^^^^^^^",
         R"("/opt\0x")"},
        {"project = \".\"\n[c]\nout = \"gen\\u0000\"\n", "3 | out = \"gen\\u0000\"",
         "  |       ^^^^^^^^^^^", R"("gen\0")"},
        {"project = \".\"\n[rust]\nout-dir = \"r\\u0000\"\n", "3 | out-dir = \"r\\u0000\"",
         "  |           ^^^^^^^^^", R"("r\0")"},
        {"project = \".\"\n[plugins.zig]\nout = \"\\u0000\"\n", "3 | out = \"\\u0000\"",
         "  |       ^^^^^^^^", R"("\0")"},
    };
    TempDirectory dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto run = check_configuration(dir, c.text);
        EXPECT_EQ(run.status, 1);
        // The expected column is the caret's index in the marker minus 3. With the 3-character
        // gutter "  |" and columns counted from 1, the caret at index 14 in the first case gives
        // column 11, where the string starts after project = . The line number is the single first
        // character of line.
        EXPECT_EQ(run.err, "error[VRP0107]: " + (dir.path() / "vorpa.toml").string() +
                               ": TOML parse error at line " + c.line.substr(0, 1) + ", column " +
                               std::to_string(c.marker.find('^') - 3) + "\n  |\n" + c.line + "\n" +
                               c.marker + "\ninvalid value: string " + c.value +
                               ", expected a path without NUL characters\n");
    }
}

TEST(ConfigurationBinary, TheExcerptOfAnErrorIsEscapedAndCutToAWindow) {
    // 200000 characters, far wider than the excerpt window.
    const std::string long_string(200000, 'a');
    struct Case {
        std::string text;
        std::string excerpt;  // the excerpt's lines and the message
    };
    const Case cases[] = {
        // A terminal's escape sequence in the line shows escaped; the marker spans it.
        {"project = \".\"\nbad\x1b[31mkey = 1\n",
         "TOML parse error at line 2, column 4\n  |\n2 | bad\\u{1b}[31mkey = 1\n"
         "  |    ^^^^^^\nError while parsing key-value pair: expected '=', saw '\\u001B'"},
        // In a message too, which may name what the file holds.
        {"project = \".\"\n\"\\u001b]0;title\\u0007\" = 1\n",
         "TOML parse error at line 2, column 1\n  |\n2 | \"\\u001b]0;title\\u0007\" = 1\n"
         "  | ^^^^^^^^^^^^^^^^^^^^^^\nunknown field `\\u{1b}]0;title\\u{7}`, expected one of "
         "`project`, `lean`, `rust`, `assurance`, `c`, `go`, `python`, `swift`, `ts`, "
         "`plugins`"},
        // So do bidirectional overrides, which reorder what a terminal shows.
        {"project = \".\"\n[lean]\nname = 5 # \u202e evil\n",
         "TOML parse error at line 3, column 8\n  |\n3 | name = 5 # \\u{202e} evil\n"
         "  |        ^\ninvalid type: integer `5`, expected a string"},
        // A long line shows 60 characters on either side of the column.
        {"project = \".\"\nx = \"" + long_string + "\" zzz\n",
         "TOML parse error at line 2, column 200008\n  |\n2 | ..." + std::string(58, 'a') +
             "\" zzz\n  |    " + std::string(60, ' ') +
             "^\nError while parsing key-value pair: expected a comment or whitespace, saw 'z'"},
        {"project = \".\"\n[lean]\nname = 5 # " + long_string + "\n",
         "TOML parse error at line 3, column 8\n  |\n3 | name = 5 # " + std::string(56, 'a') +
             "...\n  |        ^\ninvalid type: integer `5`, expected a string"},
    };
    TempDirectory dir;
    for (const Case& c : cases) {
        const auto run = check_configuration(dir, c.text);
        EXPECT_EQ(run.status, 1);
        // Each error is the file path, the location line, the escaped excerpt with its marker, and
        // the message.
        EXPECT_EQ(run.err, "error[VRP0107]: " + (dir.path() / "vorpa.toml").string() + ": " +
                               c.excerpt + "\n");
    }
}

TEST(ConfigurationBinary, AnAllocationFailureIsAnErrorLine) {
#if defined(VORPA_UNDER_ADDRESS_SANITIZER)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
    // Below the size limit, but a million values parse into more than the memory allowed.
    std::string text = "project = \".\"\n[lean]\nlean-options = {";
    // The keys run k0, k1, ..., each with the value "v", all in one inline table under
    // lean-options.
    for (int i = 0; i < 1000000; ++i)
        text += (i > 0 ? ", k" : "k") + std::to_string(i) + " = \"v\"";
    text += "}\n";
    TempDirectory dir;
    dir.write("vorpa.toml", text);
    const auto run = run_program(
        "/bin/sh", {"-c", "ulimit -v 200000 && exec \"$0\" check", VORPA_BINARY}, dir.path());
    EXPECT_EQ(run.status, 1);
    // Running out of memory ends the command with one error line naming ENOMEM (os error 12) and
    // status 1.
    EXPECT_EQ(
        run.err,
        "error[VRP0105]: cannot complete the command: Cannot allocate memory (os error 12)\n");
}

}  // namespace
}  // namespace vorpa::cli
