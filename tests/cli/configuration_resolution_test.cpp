// Which configuration a command works with, and the project directories derived from it.
#include "cli/configuration_resolution.h"

#include <gtest/gtest.h>

#include "tests/helpers/temp_directory.h"

namespace vorpa::cli {
namespace {

using test::CurrentDirectory;
using test::TempDirectory;

// Helpers that build Options with just one field set, the rest at their defaults.
Options with_project(std::filesystem::path project) {
    Options options;
    options.project = std::move(project);
    return options;
}

Options with_config(std::filesystem::path config) {
    Options options;
    options.config = std::move(config);
    return options;
}

TEST(ResolveConfiguration, AConfigInASubdirectoryMakesItTheBase) {
    TempDirectory dir;
    dir.write("real/vorpa.toml", "project = \"lean\"\n[c]\nout = \"gen/c\"\n");
    // sub is a directory link to real, so the configuration is reached through the link.
    std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "sub");
    // Makes dir the working directory, against which the relative --config below is resolved.
    const CurrentDirectory here(dir.path());

    const auto resolved = resolve_configuration(with_config("sub/vorpa.toml"));
    ASSERT_TRUE(resolved) << resolved.error().text();
    EXPECT_EQ(resolved->base_dir, dir.path() / "real");  // canonical: the link is resolved
    EXPECT_EQ(resolved->file.project, "lean");
    EXPECT_EQ(resolved->file.c->out, "gen/c");

    // project_directories only computes paths: both roots lie under base_dir/.vorpa and the target
    // equals the host. The final check shows nothing is created.
    const driver::BuildContext context = project_directories(resolved->base_dir);
    EXPECT_EQ(context.base_dir, dir.path() / "real");
    EXPECT_EQ(context.output_root, dir.path() / "real/.vorpa/out");
    EXPECT_EQ(context.work_root, dir.path() / "real/.vorpa/work");
    EXPECT_EQ(context.host, driver::host_triple());
    EXPECT_EQ(context.target, context.host);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "real/.vorpa"));
}

// With no options, the working directory's vorpa.toml is used. Since it links to a file elsewhere,
// the base is the directory of the link's target, not the one holding the link.
TEST(ResolveConfiguration, TheCurrentDirectorysFileIsFoundAndLinksToFilesCount) {
    TempDirectory dir;
    dir.write("elsewhere/settings.toml", "project = \"p\"\n");
    std::filesystem::create_symlink(dir.path() / "elsewhere/settings.toml",
                                    dir.path() / "vorpa.toml");
    const CurrentDirectory here(dir.path());

    const auto resolved = resolve_configuration(Options{});
    ASSERT_TRUE(resolved) << resolved.error().text();
    EXPECT_EQ(resolved->base_dir, dir.path() / "elsewhere");
    EXPECT_EQ(resolved->file.project, "p");
}

// --project alone needs no file: the base is the working directory, and the file is the default
// one, with project set to the given text unchanged.
TEST(ResolveConfiguration, ABareProjectTakesTheCurrentDirectoryAndDefaults) {
    TempDirectory dir;
    const CurrentDirectory here(dir.path());

    const auto resolved = resolve_configuration(with_project("../lean"));
    ASSERT_TRUE(resolved) << resolved.error().text();
    EXPECT_EQ(resolved->base_dir, dir.path());
    config::ProjectFile expected;
    expected.project = "../lean";
    EXPECT_EQ(resolved->file, expected);
}

// Command-line lists are appended after the file's, with no deduplication: roots become C, A, B
// and exports keeps E twice. The command-line name replaces the configured one.
TEST(ResolveConfiguration, GlobalOptionsExtendTheLeanTable) {
    TempDirectory dir;
    dir.write("vorpa.toml", R"(project = "p"
[lean]
root-modules = ["C"]
exports = ["E"]
name = "configured"
)");
    const CurrentDirectory here(dir.path());
    Options options;
    options.roots = {"A", "B"};
    options.exports = {"E"};
    options.export_modules = {"M"};
    options.assurance_modules = {"S"};
    options.name = "given";

    const auto resolved = resolve_configuration(options);
    ASSERT_TRUE(resolved) << resolved.error().text();
    const config::LeanOptions& lean = resolved->file.lean;
    EXPECT_EQ(lean.root_modules, (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_EQ(lean.exports, (std::vector<std::string>{"E", "E"}));
    EXPECT_EQ(lean.export_modules, std::vector<std::string>{"M"});
    EXPECT_EQ(lean.assurance_modules, std::vector<std::string>{"S"});
    EXPECT_EQ(lean.name, "given");
}

// --project beside an existing vorpa.toml conflicts just as --config with --project does. A
// vorpa.toml that is a directory counts as no configuration, and a missing --config path fails
// with the operating system's error text.
TEST(ResolveConfiguration, Refusals) {
    TempDirectory with_file;
    with_file.write("vorpa.toml", "project = \"p\"\n");
    TempDirectory with_directory;
    std::filesystem::create_directory(with_directory.path() / "vorpa.toml");
    TempDirectory empty;

    struct Case {
        const TempDirectory& where;
        Options options;
        std::string error;
    };
    Options both = with_config("vorpa.toml");
    both.project = "p";
    const Case cases[] = {
        {with_file, with_project("../lean"),
         "error[VRP0107]: give either a configuration file or --project, not both"},
        {empty, both, "error[VRP0107]: give either a configuration file or --project, not both"},
        {with_directory, Options{},
         "error[VRP0107]: no vorpa configuration: create " +
             (with_directory.path() / "vorpa.toml").string() + " or pass --project"},
        {empty, with_config("nope/vorpa.toml"),
         "error[VRP0105]: cannot resolve nope/vorpa.toml: No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        // Each case runs from its own directory, since the outcome depends on what that directory
        // holds.
        const CurrentDirectory here(c.where.path());
        const auto resolved = resolve_configuration(c.options);
        ASSERT_FALSE(resolved) << c.error;
        EXPECT_EQ(resolved.error().text(), c.error);
    }
}

// An empty file fails to load, and the message names the canonical path, with ./ and sub/..
// resolved away, not the spelling that was given.
TEST(ResolveConfiguration, LoadingErrorsShowTheCanonicalPath) {
    TempDirectory dir;
    dir.write("sub/vorpa.toml", "");
    const CurrentDirectory here(dir.path());
    const auto resolved = resolve_configuration(with_config("./sub/../sub/vorpa.toml"));
    ASSERT_FALSE(resolved);
    EXPECT_TRUE(resolved.error().text().starts_with(
        "error[VRP0107]: " + (dir.path() / "sub/vorpa.toml").string() + ": "))
        << resolved.error().text();
}

}  // namespace
}  // namespace vorpa::cli
