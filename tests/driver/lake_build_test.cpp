// Lake builds and their locks against the stand-in lake of tests/standin.
#include "driver/lake_build.h"

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "driver/build_lock.h"
#include "platform/process.h"
#include "tests/standin/lake_project_fixture.h"
#include "tests/standin/standin_toolchain.h"

namespace vorpa::driver {
namespace {

using Args = std::vector<std::string>;

struct LakeBuild : ::testing::Test {
    LakeBuild() {
        standin.install_toolchain();
        toolchain = test::standin_toolchain();
        root = test::write_lake_project(standin.root() / "proj", test::lake_manifest("demo"));
        // Only the runs of the test itself count.
        std::filesystem::remove(standin.log_path());
    }

    std::vector<Args> lake_runs() const {
        std::vector<Args> runs;
        for (const vorpa::test::StandinRun& run : standin.runs()) {
            if (run.program == "lake") runs.push_back(run.args);
        }
        return runs;
    }

    vorpa::test::StandinEnvironment standin;
    Toolchain toolchain;
    std::filesystem::path root;
};

// Whether another process could take the lock file right now.
bool lock_is_free(const std::filesystem::path& lock) {
    // flock runs true under the lock without waiting and exits with 3 if someone else holds it, so
    // success means the lock could be taken at that moment. A probe that cannot run records a
    // failure and also counts as held.
    platform::Command probe("flock");
    probe.args({"--nonblock", "--conflict-exit-code", "3", lock.string(), "true"});
    const auto ran = platform::run(probe);
    EXPECT_TRUE(ran.has_value());
    return ran && ran->status.success();
}

// Without root modules, lake builds its default targets, and assurance modules get a second run
// with + prefixes. With root modules, one run carries the roots followed by the assurance modules,
// keeping the repeated Root. no_cache adds --no-cache to every run. The log is cleared per case,
// and the final loop checks that the last case's runs started in the project root.
TEST_F(LakeBuild, RunsRootModulesOrDefaultTargetsThenAssuranceModules) {
    using Modules = std::optional<std::vector<std::string>>;
    struct Case {
        Modules roots;
        std::vector<std::string> assurance;
        bool no_cache;
        std::vector<Args> runs;
    };
    const Case cases[] = {
        {std::nullopt, {}, true, {{"build", "--no-cache"}}},
        {std::nullopt,
         {"A", "B"},
         true,
         {{"build", "--no-cache"}, {"build", "--no-cache", "+A", "+B"}}},
        {Modules{{"Root", "Other.Mod"}},
         {"A", "Root"},
         true,
         {{"build", "--no-cache", "+Root", "+Other.Mod", "+A", "+Root"}}},
        {std::nullopt, {"A"}, false, {{"build"}, {"build", "+A"}}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(standin.log_path());
        const auto built = read_lake_manifest(toolchain, root, c.roots, c.assurance, c.no_cache);
        ASSERT_TRUE(built.has_value()) << built.error().text();
        EXPECT_EQ(lake_runs(), c.runs);
    }
    for (const vorpa::test::StandinRun& run : standin.runs())
        EXPECT_EQ(run.cwd, root.string());
}

TEST_F(LakeBuild, KeepsToolchainVariablesFromLake) {
    for (const std::string_view name : kLakeBuildRemovedVariables) {
        standin.env().set(std::string(name), "/somewhere/else");
    }
    standin.env().set("LEAN_CC", "kept-cc").set("VORPA_TEST_KEPT", "yes");
    ASSERT_TRUE(read_lake_manifest(toolchain, root, std::nullopt, {}, true).has_value());
    const auto runs = standin.runs();
    ASSERT_EQ(runs.size(), 1u);
    for (const std::string_view name : kLakeBuildRemovedVariables) {
        EXPECT_EQ(runs[0].env_value(name), std::nullopt) << name;
    }
    EXPECT_EQ(runs[0].env_value("LEAN_CC"), "kept-cc");
    EXPECT_EQ(runs[0].env_value("VORPA_TEST_KEPT"), "yes");
}

TEST_F(LakeBuild, FailedBuildCarriesLakesOutputAndStopsBeforeAssuranceModules) {
    standin.env().set("VORPA_STANDIN_FAIL", "lake");
    const auto built = read_lake_manifest(toolchain, root, std::nullopt, Args{"A"}, true);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().text(),
              "error[VRP0201]: Lean elaboration failed\n\nstand-in lake: failing on request");
    EXPECT_EQ(lake_runs(), (std::vector<Args>{{"build", "--no-cache"}}));
}

TEST_F(LakeBuild, RefusesBuildsThatChangeTheProjectConfiguration) {
    const std::string dir = root.string() + "/";
    struct Case {
        std::string edits;
        bool lake_fails;
        std::string error;  // empty: the build succeeds
    };
    const Case cases[] = {
        {"change:lake-manifest.json", true,
         "error[VRP0101]: invalid Lean project: Lake modified the project configuration during "
         "the build (" +
             dir + "lake-manifest.json); vorpa builds must not change project files"},
        {"change:lakefile.lean", false,
         "error[VRP0101]: invalid Lean project: Lake modified the project configuration during "
         "the build (" +
             dir + "lakefile.lean); vorpa builds must not change project files"},
        {"same:lakefile.toml same:lake-manifest.json", false, ""},
        // A deleted file is named too, after the changed ones.
        {"delete:lean-toolchain change:lakefile.toml", false,
         "error[VRP0101]: invalid Lean project: Lake modified the project configuration during "
         "the build (" +
             dir + "lakefile.toml, " + dir +
             "lean-toolchain); vorpa builds must not change project files"},
    };
    for (const Case& c : cases) {
        // Restores the project and drops lakefile.lean, so edits made in the previous case do not
        // carry over.
        test::write_lake_project(root, test::lake_manifest("demo"));
        std::filesystem::remove(root / "lakefile.lean");
        standin.env().set("VORPA_STANDIN_LAKE_EDIT", c.edits);
        standin.env().set("VORPA_STANDIN_FAIL", c.lake_fails ? "lake" : "");
        const auto built = lake_build_project(toolchain.lake, root, {}, true);
        EXPECT_EQ(built ? std::string() : built.error().text(), c.error) << c.edits;
    }
}

// Each problem is reported before any lake run: - a missing manifest is unreadable; - one without
// name is invalid, with the position of the problem; - a git package whose directory under
// .lake/packages is absent cannot be resolved; - an unknown package type is invalid.
TEST_F(LakeBuild, ReportsManifestAndDirectoryProblemsBeforeRunningLake) {
    const std::string manifest = (root / "lake-manifest.json").string();
    struct Case {
        std::string manifest;  // empty: no manifest file
        std::string error;
    };
    const Case cases[] = {
        {"",
         "error[VRP0105]: cannot read " + manifest + ": No such file or directory (os error 2)"},
        {"{\"packages\": []}", "error[VRP0101]: invalid Lean project: " + manifest +
                                   " is not a valid Lake manifest: missing field `name` at line "
                                   "1 column 16"},
        {test::lake_manifest("demo", R"([{"name": "gone", "type": "git"}])"),
         "error[VRP0105]: cannot resolve " + (root / ".lake/packages/gone").string() +
             ": No such file or directory (os error 2)"},
        {test::lake_manifest("demo", R"([{"name": "odd", "type": "svn"}])"),
         "error[VRP0101]: invalid Lean project: unknown Lake package type \"svn\" for odd"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(root / "lake-manifest.json");
        if (!c.manifest.empty()) test::write_lake_project(root, c.manifest);
        const auto built = read_lake_manifest(toolchain, root, std::nullopt, {}, true);
        ASSERT_FALSE(built.has_value());
        EXPECT_EQ(built.error().text(), c.error);
    }
    EXPECT_TRUE(lake_runs().empty());
}

// After a successful build, each distinct directory has its lock file and every lock is free
// again: the root, the git package's directory and shared, which is reached both directly and
// through a link. The self package is the root itself. lake ran once.
TEST_F(LakeBuild, LocksEachCanonicalDirectoryOnceAndReleasesThem) {
    // Two packages in one directory (one of them through a link), and the root itself.
    const std::filesystem::path shared = standin.root() / "shared";
    std::filesystem::create_directories(shared);
    std::filesystem::create_directory_symlink(shared, standin.root() / "link");
    std::filesystem::create_directories(root / ".lake/packages/std");
    test::write_lake_project(root, test::lake_manifest("demo", R"([
        {"name": "std", "type": "git"},
        {"name": "a", "type": "path", "dir": "../shared"},
        {"name": "b", "type": "path", "dir": "../link"},
        {"name": "self", "type": "path", "dir": "."}])"));

    ASSERT_TRUE(read_lake_manifest(toolchain, root, std::nullopt, {}, true).has_value());
    for (const std::filesystem::path& dir : {root, root / ".lake/packages/std", shared}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(build_lock_path(dir))) << dir;
        EXPECT_TRUE(lock_is_free(build_lock_path(dir))) << dir;
    }
    EXPECT_EQ(lake_runs().size(), 1u);
}

TEST_F(LakeBuild, WaitsForAnotherProcessHoldingTheLock) {
    std::filesystem::create_directories(root / ".lake");
    const std::filesystem::path lock = build_lock_path(root);
    const std::filesystem::path released = standin.root() / "released";
    // The holder marks the moment it lets go; a build that waited finds the mark.
    platform::Command holder("flock");
    // The touch runs while flock still holds the lock, so the marker exists by the time the lock
    // is released, about a second after it was taken.
    holder.args({lock.string(), "sh", "-c", "sleep 1; touch '" + released.string() + "'"});
    auto child = platform::Child::spawn(holder);
    ASSERT_TRUE(child.has_value());
    // Polls up to 200 times, 10 ms apart, until the holder has the lock, so the build below starts
    // while the lock is held.
    for (int i = 0; i < 200 && lock_is_free(lock); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(lock_is_free(lock)) << "the holder never took the lock";

    ASSERT_TRUE(read_lake_manifest(toolchain, root, std::nullopt, {}, true).has_value());
    // The marker exists when the build returns, so the build waited for the holder's release
    // instead of going ahead.
    EXPECT_TRUE(std::filesystem::exists(released));
    EXPECT_EQ(lake_runs().size(), 1u);
    ASSERT_TRUE(child->wait_with_output().has_value());
}

TEST_F(LakeBuild, TwoBuildsSharingADependencyRunOneAfterTheOther) {
    // Two projects that share a dependency, built at once: the second Lake run must wait
    // for the first, because the dependency's lock is held through the whole build.
    const std::filesystem::path shared = standin.root() / "shared";
    std::filesystem::create_directories(shared);
    const std::string packages = R"([{"name": "shared", "type": "path", "dir": "../shared"}])";
    const std::filesystem::path first =
        test::write_lake_project(standin.root() / "first", test::lake_manifest("first", packages));
    const std::filesystem::path second = test::write_lake_project(
        standin.root() / "second", test::lake_manifest("second", packages));
    const std::filesystem::path spans = standin.root() / "spans";
    standin.env()
        .set("VORPA_STANDIN_LAKE_SLEEP", "0.3")
        .set("VORPA_STANDIN_LAKE_SPANS", spans.string());

    const auto build = [&](const std::filesystem::path& project) {
        return read_lake_manifest(toolchain, project, std::nullopt, {}, true);
    };
    // The second project builds on another thread while the first builds on this one.
    auto other = std::async(std::launch::async, build, second);
    const auto built = build(first);
    const auto other_built = other.get();
    ASSERT_TRUE(built.has_value()) << built.error().text();
    ASSERT_TRUE(other_built.has_value()) << other_built.error().text();

    std::ifstream lines(spans);
    std::vector<std::string> seen;
    for (std::string line; std::getline(lines, line);)
        seen.push_back(line);
    ASSERT_EQ(seen.size(), 4u);
    // Whichever started first, each run ended before the other began.
    for (std::size_t i : {0u, 2u}) {
        EXPECT_TRUE(seen[i].starts_with("begin ")) << seen[i];
        EXPECT_EQ(seen[i + 1], "end " + seen[i].substr(6)) << seen[i + 1];
    }
    // The two begin lines differ, so the two spans belong to different runs, one per project.
    EXPECT_NE(seen[0], seen[2]);
}

TEST_F(LakeBuild, FailingLockLeavesNoneHeldAndBuildsNothing) {
    std::vector<std::filesystem::path> dirs;
    for (const char* name : {"d1", "d2", "d3", "d4", "d5"}) {
        dirs.push_back(standin.root() / name);
        std::filesystem::create_directories(dirs.back());
    }
    // The third directory's .lake is a file, so its lock cannot be made.
    std::ofstream(dirs[2] / ".lake") << "not a directory";
    // Locking stops at the third directory, and the error names its .lake path. The two locks
    // already taken are released, and d4, never reached, gets no .lake.
    const auto locks = lock_build_directories(dirs);
    ASSERT_FALSE(locks.has_value());
    EXPECT_EQ(locks.error().text(), "error[VRP0105]: cannot create " +
                                        (dirs[2] / ".lake").string() +
                                        ": Not a directory (os error 20)");
    EXPECT_TRUE(lock_is_free(build_lock_path(dirs[0])));
    EXPECT_TRUE(lock_is_free(build_lock_path(dirs[1])));
    EXPECT_FALSE(std::filesystem::exists(dirs[3] / ".lake"));

    // The same failure inside an analysis build runs no Lake.
    std::filesystem::create_directories(root / ".lake/packages");
    std::filesystem::create_directory_symlink(dirs[2], root / ".lake/packages/broken");
    test::write_lake_project(root,
                             test::lake_manifest("demo", R"([{"name": "broken", "type": "git"}])"));
    // broken is a link to d3, yet the error is the same text naming d3's .lake. d3 sorts before
    // proj, so the failure comes before the root's lock file is made and lake never runs.
    const auto built = read_lake_manifest(toolchain, root, std::nullopt, {}, true);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().text(), locks.error().text());
    EXPECT_TRUE(lake_runs().empty());
    // The broken directory sorts first: nothing was locked before it failed.
    EXPECT_FALSE(std::filesystem::exists(build_lock_path(root)));
}

TEST_F(LakeBuild, LockFileProblemsNameTheLockFile) {
    // A directory stands where the lock file belongs, so opening it fails with EISDIR, and the
    // error names the lock file rather than .lake.
    std::filesystem::create_directories(build_lock_path(root));
    const auto locks = lock_build_directories(std::vector{root});
    ASSERT_FALSE(locks.has_value());
    EXPECT_EQ(locks.error().text(), "error[VRP0105]: cannot create " +
                                        build_lock_path(root).string() +
                                        ": Is a directory (os error 21)");
}

}  // namespace
}  // namespace vorpa::driver
