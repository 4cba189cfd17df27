// Project resolution against temporary Lake projects and the stand-in toolchain.
#include "driver/project.h"

#include <fstream>

#include <gtest/gtest.h>

#include "driver/worker_identity.h"
#include "tests/standin/lake_project_fixture.h"
#include "tests/standin/standin_toolchain.h"

namespace vorpa::driver {
namespace {

// Fixture that installs a toolchain into a temporary environment and lays out a Lake project named
// demo at base/sub/dir. The project has one git dependency and one path dependency, both already
// present on disk, so resolution succeeds unless a test breaks something.
struct ProjectResolution : ::testing::Test {
    ProjectResolution() {
        standin.install_toolchain();
        // base is the directory the build context resolves relative paths against; root sits two
        // levels below it so project paths such as "sub/dir" and "../dir" can both be exercised.
        base = standin.root() / "base";
        root = base / "sub" / "dir";
        test::write_lake_project(root, test::lake_manifest("demo", R"([
            {"name": "std", "type": "git"},
            {"name": "local", "type": "path", "dir": "../local"}])"));
        // The git dependency std counts as materialized only if its directory exists under
        // .lake/packages; without it every test would fail with a not-materialized error.
        std::filesystem::create_directories(root / ".lake/packages/std");
        // The path dependency's dir "../local" is taken relative to root, so base/sub/dir/../local
        // lands at base/sub/local.
        std::filesystem::create_directories(base / "sub/local");
    }

    // Output and work directories live under base/.vorpa; resolution appends the project name to
    // each, giving for example base/.vorpa/out/demo.
    BuildContext context() const {
        return BuildContext::for_host(base, base / ".vorpa/out", base / ".vorpa/work");
    }

    // Success becomes the fixed text "<resolved>" so table-driven cases can expect success and
    // failure through one string comparison.
    std::string error_of(const config::LeanOptions& settings, const std::filesystem::path& path) {
        const auto project = resolve_project(settings, path, context());
        return project ? std::string("<resolved>") : project.error().text();
    }

    void write_manifest(std::string_view text) const {
        // Overwrites the manifest in place; binary mode writes the text byte for byte, including
        // the non-ASCII package names used below.
        std::ofstream(root / "lake-manifest.json", std::ios::binary) << text;
    }

    vorpa::test::StandinEnvironment standin;
    std::filesystem::path base;
    std::filesystem::path root;
};

TEST_F(ProjectResolution, ResolvesEveryFieldWithoutCreatingAnything) {
    // The relative "sub/dir" is resolved against the context's base, not the process's working
    // directory.
    const auto project = resolve_project({}, "sub/dir", context());
    ASSERT_TRUE(project.has_value()) << project.error().text();
    const Toolchain toolchain = test::standin_toolchain();
    // Without the hermetic setting the worker cache is shared and sits under the environment's
    // cache root, flagged false.
    EXPECT_EQ(*project, (LeanProject{
                            .worker_cache = {false, standin.root() / "cache" / "workers"},
                            .root = root,
                            .name = "demo",
                            .output_dir = base / ".vorpa/out/demo",
                            .work_dir = base / ".vorpa/work/demo",
                            .toolchain = toolchain,
                            .worker_identity = worker_identity(toolchain, host_triple()),
                            .project_path = "sub/dir",
                        }));
    // Resolution only computes paths: neither the output tree nor the shared cache may exist
    // afterwards.
    EXPECT_FALSE(std::filesystem::exists(base / ".vorpa"));
    EXPECT_FALSE(std::filesystem::exists(standin.root() / "cache"));

    // The same project through a link and by its absolute path resolves to the same root.
    std::filesystem::create_directory_symlink(root, base / "alias");
    // The link is followed, so root is the real directory and project_path is measured from it
    // rather than from "alias".
    const auto through_link = resolve_project({}, base / "alias", context());
    ASSERT_TRUE(through_link.has_value()) << through_link.error().text();
    EXPECT_EQ(through_link->root, root);
    EXPECT_EQ(through_link->project_path, "sub/dir");
}

TEST_F(ProjectResolution, ProjectPathIsEmptyAtTheBaseAndClimbsOutOfIt) {
    // With the context base equal to root, project_path is the empty string rather than ".".
    const auto at_base = resolve_project({}, ".", BuildContext::for_host(root, "o", "w"));
    ASSERT_TRUE(at_base.has_value()) << at_base.error().text();
    EXPECT_EQ(at_base->project_path, "");
    // From base/sub/local to base/sub/dir the relative path climbs one level, giving "../dir".
    const auto outside =
        resolve_project({}, root, BuildContext::for_host(base / "sub/local", "o", "w"));
    ASSERT_TRUE(outside.has_value()) << outside.error().text();
    EXPECT_EQ(outside->project_path, "../dir");
}

TEST_F(ProjectResolution, HermeticWorkerCacheNeedsNoCacheRoot) {
    // With all three variables gone the shared cache root cannot be found, so default settings
    // fail with VRP0104.
    standin.env().unset("VORPA_CACHE_DIR").unset("XDG_CACHE_HOME").unset("HOME");
    config::LeanOptions shared;
    EXPECT_EQ(error_of(shared, "sub/dir"),
              "error[VRP0104]: cannot determine vorpa's cache directory; set VORPA_CACHE_DIR (or "
              "use a hermetic worker cache)");
    config::LeanOptions hermetic;
    // A hermetic cache does not need the environment: it lives in the project's work directory,
    // here base/.vorpa/work/demo/worker-cache, flagged true.
    hermetic.hermetic_worker_cache = true;
    const auto project = resolve_project(hermetic, "sub/dir", context());
    ASSERT_TRUE(project.has_value()) << project.error().text();
    EXPECT_EQ(project->worker_cache, (WorkerCache{true, base / ".vorpa/work/demo/worker-cache"}));
}

TEST_F(ProjectResolution, ProgramNames) {
    const std::string lake_message =
        "error[VRP0107]: the Lake package name \"9lives\" cannot name the generated program "
        "(letters, digits, `_` and `-`, not starting with a digit or `-`); choose one with the "
        "`name` setting";
    // Builds the error for an invalid name setting; quoted is the setting exactly as it appears in
    // the message, quotes and escapes included.
    const auto setting_message = [](std::string_view quoted) {
        return "error[VRP0107]: the program name " + std::string(quoted) +
               " is invalid: use letters, digits, `_` and `-`, not starting with a digit or `-`";
    };
    struct Case {
        std::string package;
        std::optional<std::string> setting;
        std::string name_or_error;
    };
    // The name setting wins over the manifest's package name, so "9lives" is accepted once
    // "lives9" is set. An empty setting is rejected rather than treated as unset, and non-ASCII
    // letters are refused from either source.
    const Case cases[] = {
        {"9lives", std::nullopt, lake_message},
        {"9lives", "lives9", "lives9"},
        {"_tool", std::nullopt, "_tool"},
        {"a-b_C9", std::nullopt, "a-b_C9"},
        {"demo", "", setting_message(R"("")")},
        {"demo", "-x", setting_message(R"("-x")")},
        {"demo", "a\"b", setting_message(R"("a\"b")")},
        {"demo", "caf\xC3\xA9", setting_message("\"caf\xC3\xA9\"")},
        {"«demo»", std::nullopt,
         "error[VRP0107]: the Lake package name \"«demo»\" cannot name the generated program "
         "(letters, digits, `_` and `-`, not starting with a digit or `-`); choose one with the "
         "`name` setting"},
    };
    for (const Case& c : cases) {
        // Each case rewrites only the manifest; the lakefile and the dependency directories from
        // the fixture stay in place.
        write_manifest(test::lake_manifest(c.package));
        config::LeanOptions settings;
        settings.name = c.setting;
        const auto project = resolve_project(settings, root, context());
        // The package name is streamed on failure to tell the cases apart.
        EXPECT_EQ(project ? project->name : project.error().text(), c.name_or_error) << c.package;
    }
}

TEST_F(ProjectResolution, LakeProjectProblems) {
    const std::string manifest = (root / "lake-manifest.json").string();
    // Suffix shared by every not-materialized error below.
    const std::string materialize =
        "; fetch it explicitly with `lake update` or `vorpa setup` — builds never fetch "
        "dependencies";
    struct Case {
        std::string description;
        std::function<void()> arrange;
        std::string error;
    };
    // Each case starts from a freshly written valid project and breaks exactly one thing.
    const Case cases[] = {
        {"only lakefile.lean",
         [&] { std::filesystem::rename(root / "lakefile.toml", root / "lakefile.lean"); },
         "<resolved>"},
        {"lakefile.toml is a directory",
         [&] {
             // A directory named lakefile.toml does not count as a lakefile, so with no
             // lakefile.lean either, the project is invalid.
             std::filesystem::remove(root / "lakefile.toml");
             std::filesystem::create_directory(root / "lakefile.toml");
         },
         "error[VRP0101]: invalid Lean project: " + root.string() +
             " has neither lakefile.toml nor lakefile.lean"},
        {"no manifest", [&] { std::filesystem::remove(root / "lake-manifest.json"); },
         "error[VRP0101]: invalid Lean project: " + manifest +
             " is missing; run `lake update` once and commit the manifest"},
        {"bad manifest", [&] { write_manifest(R"({"name": "demo", "packages": {}})"); },
         "error[VRP0101]: invalid Lean project: " + manifest +
             " is not a valid Lake manifest: invalid type: map, expected a sequence at line 1 "
             "column 29"},
        {"first missing dependency is named",
         [&] {
             // std exists but gone and lost do not; only gone is reported, so dependencies are
             // checked in manifest order and the first missing one ends the check.
             write_manifest(test::lake_manifest("demo", R"([
                 {"name": "std", "type": "git"},
                 {"name": "gone", "type": "git"},
                 {"name": "lost", "type": "path", "dir": "lost"}])"));
         },
         "error[VRP0101]: invalid Lean project: dependency gone is not materialized at " +
             (root / ".lake/packages/gone").string() + materialize},
        {"dependency that is a file",
         [&] {
             // A regular file at the path dependency's location is not a materialized dependency;
             // the error keeps the unnormalized root/../file spelling.
             std::ofstream(base / "sub/file") << "x";
             write_manifest(test::lake_manifest(
                 "demo", R"([{"name": "lost", "type": "path", "dir": "../file"}])"));
         },
         "error[VRP0101]: invalid Lean project: dependency lost is not materialized at " +
             (root / "../file").string() + materialize},
        {"path dependency without directory",
         [&] {
             write_manifest(test::lake_manifest("demo", R"([{"name": "lost", "type": "path"}])"));
         },
         "error[VRP0101]: invalid Lean project: path dependency lost has no directory in the "
         "manifest"},
        {"unsupported pin",
         [&] { std::ofstream(root / "lean-toolchain") << "leanprover/lean4:v4.0.0"; },
         "error[VRP0102]: the Lean project pins toolchain \"leanprover/lean4:v4.0.0\", which this "
         "bridge does not support.\nSupported toolchains: leanprover/lean4:v4.34.1\nPin one of "
         "them in lean-toolchain."},
    };
    for (const Case& c : cases) {
        // remove_all rather than remove, because one case leaves lakefile.toml as a directory;
        // both lakefiles are cleared so the previous case's rename or directory cannot leak into
        // the next.
        std::filesystem::remove_all(root / "lakefile.toml");
        std::filesystem::remove_all(root / "lakefile.lean");
        test::write_lake_project(root, test::lake_manifest("demo"));
        c.arrange();
        EXPECT_EQ(error_of({}, root), c.error) << c.description;
    }

    // A project path that does not exist fails with VRP0105 and the operating system's message,
    // with the path joined to base.
    EXPECT_EQ(error_of({}, "sub/none"), "error[VRP0105]: cannot resolve the Lean project " +
                                            (base / "sub/none").string() +
                                            ": No such file or directory (os error 2)");
}

TEST_F(ProjectResolution, MissingToolchainIsReported) {
    // Removing the installed toolchains makes the pinned one absent; only the prefix is compared
    // because the rest of the message is not fixed here.
    std::filesystem::remove_all(standin.elan_home() / "toolchains");
    const std::string error = error_of({}, root);
    EXPECT_TRUE(
        error.starts_with("error[VRP0103]: Lean toolchain leanprover/lean4:v4.34.1 is not "
                          "installed"))
        << error;
}

// Two roots, both named demo, share one output directory; registration conflicts depend on the
// output directory and program name together.
TEST_F(ProjectResolution, OneProjectPerOutputDirectory) {
    const std::filesystem::path other_root =
        test::write_lake_project(base / "other", test::lake_manifest("demo"));
    const auto first = resolve_project({}, root, context());
    // The spelling with ".." still resolves to root, so registering it a second time is not a
    // conflict.
    const auto again = resolve_project({}, base / "sub/../sub/dir", context());
    const auto second = resolve_project({}, other_root, context());
    const auto elsewhere =
        resolve_project({}, other_root, BuildContext::for_host(base, base / "out2", base / "w"));
    ASSERT_TRUE(first && again && second && elsewhere);

    EXPECT_TRUE(register_program_name(*first).has_value());
    EXPECT_TRUE(register_program_name(*again).has_value());
    // A different root with the same name in the same output directory is refused, and the error
    // names both roots.
    const auto conflict = register_program_name(*second);
    ASSERT_FALSE(conflict.has_value());
    EXPECT_EQ(conflict.error().text(),
              "error[VRP0107]: the Lean projects " + root.string() + " and " + other_root.string() +
                  " would both generate the program `demo`; give one another name with the "
                  "`name` setting");
    // The same name in another output directory (base/out2) does not clash with the earlier
    // registrations.
    EXPECT_TRUE(register_program_name(*elsewhere).has_value());
}

}  // namespace
}  // namespace vorpa::driver
