// The built `vorpa` finding its configuration as a user would, in a scratch directory.
#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/support/temp_directory.h"

namespace vorpa::cli {
namespace {

using test::run_program;
using test::TempDirectory;

TEST(ConfigurationBinary, AFileAndProjectTogetherAreRefused) {
    TempDirectory dir;
    dir.write("vorpa.toml", "project = \"lean\"\n");
    const auto run = run_program(VORPA_BINARY, {"--project", "x", "check"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(run.err, "error[VRP0107]: give either a configuration file or --project, not both\n");
}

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
    dir.write("vorpa.toml", "project = \"\xc3\x28\"\n");
    const auto run = run_program(VORPA_BINARY, {"check"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "error[VRP0105]: cannot read " + (dir.path() / "vorpa.toml").string() +
                           ": stream did not contain valid UTF-8\n");
}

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

TEST(ConfigurationBinary, CommandsResolveBeforeTheyStop) {
    TempDirectory dir;
    dir.write("sub/vorpa.toml", "project = \"lean\"\n");
    // A valid configuration gets as far as the command, which is not built yet.
    const auto resolved =
        run_program(VORPA_BINARY, {"--config", "sub/vorpa.toml", "check"}, dir.path());
    EXPECT_EQ(resolved.status, 1);
    EXPECT_EQ(resolved.err, "error[VRP0503]: `vorpa check` is not available in this build yet\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "sub/.vorpa"));

    // Commands that work on a project need a configuration; runtime and self do not.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"prepare"}, {"setup"}, {"mappings"}, {"inspect", "f"},
          {"assurance"}}) {
        const auto run = run_program(VORPA_BINARY, args, dir.path());
        EXPECT_TRUE(run.err.starts_with("error[VRP0107]: no vorpa configuration")) << args[0];
    }
    const auto runtime = run_program(VORPA_BINARY, {"runtime", "path"}, dir.path());
    EXPECT_EQ(runtime.err,
              "error[VRP0108]: this vorpa is a development build, which knows no runtime "
              "release\n");
    const auto update = run_program(VORPA_BINARY, {"self", "update"}, dir.path());
    EXPECT_TRUE(update.err.find("is not available in this build yet") != std::string::npos);
}

}  // namespace
}  // namespace vorpa::cli
