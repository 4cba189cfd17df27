// ensure_worker against the stand-in toolchain, whose `lake build` installs the stand-in
// worker.
#include "driver/worker_cache.h"

#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "driver/worker_identity.h"
#include "driver/worker_metadata.h"
#include "platform/fs.h"
#include "tests/helpers/run_program.h"
#include "tests/standin/lake_project_fixture.h"
#include "tests/standin/standin_toolchain.h"

namespace vorpa::driver {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHost = "x86_64-unknown-linux-gnu";
constexpr std::string_view kSysroot =
    "8e2f4c1a9b7d3e6f0a5c2b8d4e1f7a3c9b6d0e2f5a8c1b4d7e0f3a6c9b2d5e8f";

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Replaces only the first occurrence and leaves the text unchanged when `from` is absent; for
// example, replacing "b" with "c" in "a-b-b" gives "a-c-b".
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Uses symlink_status, so a link counts as standing even when it dangles, and its target is never
// looked at.
bool stands(const fs::path& path) {
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

// One test's stand-in toolchain and a project whose worker cache is the shared one below
// VORPA_CACHE_DIR.
struct WorkerCacheSetup {
    WorkerCacheSetup() {
        standin.install_toolchain();
        toolchain = test::standin_toolchain_record(standin.toolchain_dir(),
                                                   vorpa::test::kStandinLeanCommit, kSysroot);
        const auto shared = workers_dir();
        if (!shared) throw std::runtime_error(shared.error().text());
        // The flag stays false for the shared cache; BuildsInAHermeticCacheWithoutACacheRoot sets
        // it true, with a directory inside the project.
        project.worker_cache = {false, *shared};
    }

    error::Result<Worker> ensure() const { return ensure_worker(toolchain, project, kHost); }

    std::string identity() const { return worker_identity(toolchain, kHost); }
    fs::path workers() const { return project.worker_cache.directory; }
    fs::path worker_dir() const { return workers() / identity(); }
    fs::path executable() const { return worker_dir() / ".lake/build/bin/vorpa-worker"; }
    fs::path build_dir() const {
        // Carries this process's pid, so it names the directory that ensure_worker in this process
        // builds in, and it differs from any other process's build directory for the same
        // identity.
        return workers() / fmt::format("{}.tmp-{}", identity(), ::getpid());
    }

    std::size_t lake_runs() const {
        std::size_t count = 0;
        for (const auto& run : standin.runs())
            count += run.program == "lake";
        return count;
    }

    // What the installed worker's metadata.json must hold: the golden file, filled with the
    // identity and b3sum's digest of the executable.
    std::string expected_metadata_file() const {
        // Both placeholders are filled from this test's own identity and executable. The digest is
        // taken from the executable currently on disk, so after a rebuild it matches the freshly
        // installed binary.
        const std::string golden =
            read_bytes(fs::path(VORPA_SOURCE_DIR) / "tests/fixtures/worker/metadata.json");
        return replaced(replaced(golden, "@IDENTITY@", identity()), "@BINARY_BLAKE3@",
                        test::b3sum_file(executable()));
    }

    vorpa::test::StandinEnvironment standin;
    Toolchain toolchain;
    LeanProject project;
};

struct EnsureWorker : ::testing::Test, WorkerCacheSetup {};

TEST_F(EnsureWorker, FirstCallBuildsAndInstallsTheWorkerAndTheSecondReusesIt) {
    for (const std::string_view name : kWorkerBuildRemovedVariables) {
        standin.env().set(std::string(name), "from-the-tool");
    }
    standin.env().set("VORPA_TEST_KEPT", "kept");

    const auto worker = ensure();
    ASSERT_TRUE(worker.has_value()) << worker.error().text();
    EXPECT_EQ(*worker, (Worker{executable(), identity()}));
    EXPECT_EQ(identity().size(), 64u);

    EXPECT_EQ(read_bytes(worker_dir() / "metadata.json"), expected_metadata_file());
    EXPECT_EQ(read_bytes(executable()),
              read_bytes(vorpa::test::StandinEnvironment::worker_program()));
    for (const WorkerSource& source : worker_sources()) {
        EXPECT_EQ(read_bytes(worker_dir() / std::string(source.path)), source.text) << source.path;
    }
    // The lock file stays, empty; the build directory is gone.
    std::set<std::string> entries;
    for (const auto& entry : fs::directory_iterator(workers())) {
        entries.insert(entry.path().filename().string());
    }
    // Exactly two entries remain: the installed worker directory and its lock. The pid-named build
    // directory must be gone.
    EXPECT_EQ(entries, (std::set<std::string>{identity(), identity() + ".lock"}));
    EXPECT_EQ(fs::file_size(workers() / (identity() + ".lock")), 0u);

    // Lake ran once, in the build directory, without the variables that would lead it astray.
    const auto runs = standin.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, "lake");
    EXPECT_EQ(runs[0].args, std::vector<std::string>{"build"});
    // Lake builds in the pid-named directory, not in the final worker directory.
    EXPECT_EQ(runs[0].cwd, build_dir().string());
    for (const std::string_view name : kWorkerBuildRemovedVariables) {
        EXPECT_EQ(runs[0].env_value(name), std::nullopt) << name;
    }
    EXPECT_EQ(runs[0].env_value("VORPA_TEST_KEPT"), "kept");

    // The installed executable runs.
    const auto ran =
        vorpa::test::run_program(executable().string(), {"request.vrpf", "response.vrpf"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    ASSERT_EQ(standin.runs().size(), 2u);
    EXPECT_EQ(standin.runs()[1].program, "vorpa-worker");

    const auto again = ensure();
    ASSERT_TRUE(again.has_value()) << again.error().text();
    EXPECT_EQ(*again, *worker);
    // The second call finds a valid install and returns it without running lake again.
    EXPECT_EQ(lake_runs(), 1u);
}

TEST_F(EnsureWorker, RebuildsAWorkerThatIsNotWhatItsIdentityExpects) {
    ASSERT_TRUE(ensure().has_value());
    const fs::path metadata = worker_dir() / "metadata.json";
    struct Case {
        std::string name;
        std::function<void()> change;
        bool rebuilds;
    };
    // Returns a closure that copies metadata, from and to. Every call passes literals, so the
    // copied views stay valid when the cases run later.
    const auto edit_metadata = [&](std::string_view from, std::string_view to) {
        return [=, this] { write_bytes(metadata, replaced(read_bytes(metadata), from, to)); };
    };
    // The cases run in order on one cache, each starting from what the previous case's ensure call
    // left behind. An extra key is tolerated; any change to a value, key set, file type or
    // executable byte forces a rebuild.
    const Case cases[] = {
        {"nothing changed", [] {}, false},
        {"an extra key in metadata.json", edit_metadata("{\n", "{\n  \"extra\": true,\n"), false},
        {"another binary_blake3", edit_metadata("\"binary_blake3\": \"", "\"binary_blake3\": \"0"),
         true},
        {"a missing key", edit_metadata("  \"bir_version\": 3,\n", ""), true},
        {"another host", edit_metadata(kHost, "x86_64-unknown-freebsd"), true},
        {"unreadable metadata", [&] { write_bytes(metadata, "{"); }, true},
        {"no metadata", [&] { fs::remove(metadata); }, true},
        {"metadata as a directory",
         [&] {
             fs::remove(metadata);
             fs::create_directory(metadata);
         },
         true},
        {"other executable bytes", [&] { write_bytes(executable(), "#!/bin/sh\nexit 0\n"); }, true},
        {"one byte appended to the executable",
         [&] { std::ofstream(executable(), std::ios::binary | std::ios::app) << '\n'; }, true},
        {"no executable", [&] { fs::remove(executable()); }, true},
        {"no worker directory", [&] { fs::remove_all(worker_dir()); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = lake_runs();
        c.change();
        const auto worker = ensure();
        ASSERT_TRUE(worker.has_value()) << worker.error().text();
        // A rebuild adds exactly one lake run; a valid worker adds none.
        EXPECT_EQ(lake_runs(), before + (c.rebuilds ? 1 : 0));
        if (c.rebuilds) {
            EXPECT_EQ(read_bytes(metadata), expected_metadata_file());
        }
        // After every successful call the pid-named build directory is gone, whether or not a
        // rebuild happened.
        EXPECT_FALSE(stands(build_dir()));
    }
}

TEST_F(EnsureWorker, AFailingLakeBuildInstallsNothingAndDoesNotBlockTheNextCall) {
    standin.env().set("VORPA_STANDIN_FAIL", "lake");
    const auto failed = ensure();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().text(),
              "error[VRP0106]: `lake build (vorpa worker)` failed (exit code: 1)\n"
              "stand-in lake: failing on request\n");
    EXPECT_FALSE(stands(worker_dir()));
    // The build directory stays with what was written into it, until this process builds
    // the same worker again.
    EXPECT_EQ(read_bytes(build_dir() / "lean-toolchain"), "leanprover/lean4:v4.34.1\n");

    standin.env().unset("VORPA_STANDIN_FAIL");
    const auto worker = ensure();
    ASSERT_TRUE(worker.has_value()) << worker.error().text();
    // The retry runs lake again, so there are two runs in all. It reuses the same pid-named path
    // and removes it once the build succeeds.
    EXPECT_EQ(lake_runs(), 2u);
    EXPECT_FALSE(stands(build_dir()));
    EXPECT_EQ(read_bytes(worker_dir() / "metadata.json"), expected_metadata_file());
}

// Each case starts from a fresh WorkerCacheSetup, breaks one thing and expects the exact error
// text. No worker directory may be left behind.
TEST(EnsureWorkerFailure, ReportsWhatCannotBeDone) {
    struct Case {
        std::string name;
        std::function<void(WorkerCacheSetup&)> setup;
        std::function<std::string(const WorkerCacheSetup&)> message;
    };
    const Case cases[] = {
        {"no lake",
         [](WorkerCacheSetup& t) { t.toolchain.lake = t.standin.root() / "missing" / "lake"; },
         [](const WorkerCacheSetup&) {
             return std::string(
                 "error[VRP0105]: cannot run lake to build the Lean worker: No "
                 "such file or directory (os error 2)");
         }},
        {"a lake that builds nothing",
         [](WorkerCacheSetup& t) { t.standin.env().unset("VORPA_STANDIN_WORKER"); },
         [](const WorkerCacheSetup& t) {
             return "error[VRP0105]: the worker build did not produce " +
                    (t.build_dir() / ".lake/build/bin/vorpa-worker").string() +
                    ": No such file or directory (os error 2)";
         }},
        {"a workers directory below a file",
         [](WorkerCacheSetup& t) {
             // A regular file stands where a parent directory is needed, so creating the workers
             // directory fails with errno 20.
             std::ofstream(t.standin.root() / "file") << "x";
             t.project.worker_cache.directory = t.standin.root() / "file" / "workers";
         },
         [](const WorkerCacheSetup& t) {
             return "error[VRP0105]: cannot create " + t.workers().string() +
                    ": Not a directory (os error 20)";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerCacheSetup t;
        c.setup(t);
        const auto worker = t.ensure();
        ASSERT_FALSE(worker.has_value());
        EXPECT_EQ(worker.error().text(), c.message(t));
        EXPECT_FALSE(stands(t.worker_dir()));
    }
}

// The cache removes a stale worker directory but never what a link in its place leads to.
TEST_F(EnsureWorker, RemovesLinksInTheWayAsLinks) {
    const fs::path outside = standin.root() / "outside";
    fs::create_directories(outside);
    write_bytes(outside / "canary", "alive");
    fs::create_directories(workers());

    // The worker directory itself is a link to a directory.
    fs::create_directory_symlink(outside, worker_dir());
    ASSERT_TRUE(ensure().has_value());
    EXPECT_EQ(read_bytes(outside / "canary"), "alive");
    EXPECT_EQ(fs::symlink_status(worker_dir()).type(), fs::file_type::directory);
    EXPECT_EQ(read_bytes(worker_dir() / "metadata.json"), expected_metadata_file());

    // A stale worker holds a link to a directory.
    fs::create_directory_symlink(outside, worker_dir() / ".lake" / "outside");
    write_bytes(worker_dir() / "metadata.json", "stale");
    ASSERT_TRUE(ensure().has_value());
    EXPECT_EQ(read_bytes(outside / "canary"), "alive");

    // A dangling link stands where the worker belongs.
    fs::remove_all(worker_dir());
    // A link to a path that does not exist stands where the worker belongs. It must be replaced by
    // a real directory, without creating the link's target.
    fs::create_directory_symlink(standin.root() / "nowhere", worker_dir());
    const auto worker = ensure();
    ASSERT_TRUE(worker.has_value()) << worker.error().text();
    EXPECT_EQ(fs::symlink_status(worker_dir()).type(), fs::file_type::directory);
    EXPECT_FALSE(stands(standin.root() / "nowhere"));
    // Each of the three situations forced a build, one lake run apiece.
    EXPECT_EQ(lake_runs(), 3u);
}

TEST_F(EnsureWorker, LeavesBuildDirectoriesOfOtherProcessesAlone) {
    // A build directory for the same identity under another pid must survive this process's build
    // untouched.
    const fs::path other = workers() / (identity() + ".tmp-999999999");
    fs::create_directories(other);
    write_bytes(other / "lakefile.toml", "theirs");
    ASSERT_TRUE(ensure().has_value());
    EXPECT_EQ(read_bytes(other / "lakefile.toml"), "theirs");
}

TEST_F(EnsureWorker, BuildsInAHermeticCacheWithoutACacheRoot) {
    // With every variable a cache root could come from removed, the worker still builds in the
    // directory the project names.
    for (const char* name : {"VORPA_CACHE_DIR", "LOCALAPPDATA", "XDG_CACHE_HOME", "HOME"}) {
        standin.env().unset(name);
    }
    project.worker_cache = {true, standin.root() / "work" / "demo" / "worker-cache"};
    const auto worker = ensure();
    ASSERT_TRUE(worker.has_value()) << worker.error().text();
    EXPECT_EQ(worker->executable, executable());
    EXPECT_TRUE(
        fs::is_regular_file(standin.root() / "work/demo/worker-cache" / (identity() + ".lock")));
    EXPECT_FALSE(stands(standin.root() / "cache"));
}

TEST_F(EnsureWorker, AnotherIdentityLivesBesideTheFirst) {
    ASSERT_TRUE(ensure().has_value());
    // A different host gives a different identity, so both workers exist side by side and each
    // needed its own lake run.
    const auto other_host = ensure_worker(toolchain, project, "aarch64-unknown-linux-gnu");
    ASSERT_TRUE(other_host.has_value()) << other_host.error().text();
    EXPECT_NE(other_host->identity, identity());
    EXPECT_TRUE(fs::is_regular_file(other_host->executable));
    EXPECT_TRUE(fs::is_regular_file(executable()));
    EXPECT_EQ(lake_runs(), 2u);
}

TEST_F(EnsureWorker, TwoProcessesThatNeedTheSameWorkerBuildItOnce) {
    // A slow build, so that without the lock both processes would be inside it at once.
    standin.env().set("VORPA_STANDIN_LAKE_SLEEP", "0.5");
    const auto start = [&] {
        // Each child runs ensure_worker in its own process, with the toolchain fields passed as
        // arguments, and prints the executable path.
        platform::Command command(ENSURE_WORKER_CHILD);
        command.args({toolchain.lake.string(), workers().string(), std::string(kHost),
                      toolchain.lean_version, toolchain.lean_githash, toolchain.sysroot_identity});
        auto child = platform::Child::spawn(command);
        if (!child) throw std::runtime_error(child.error().message());
        return *std::move(child);
    };
    auto first = start();
    auto second = start();
    const auto first_output = first.wait_with_output();
    const auto second_output = second.wait_with_output();
    ASSERT_TRUE(first_output.has_value() && second_output.has_value());
    EXPECT_TRUE(first_output->status.success()) << first_output->err;
    EXPECT_TRUE(second_output->status.success()) << second_output->err;
    EXPECT_EQ(first_output->out, executable().string() + "\n");
    EXPECT_EQ(second_output->out, executable().string() + "\n");
    // The child that waited on the lock found the worker already installed, so lake ran only once.
    EXPECT_EQ(lake_runs(), 1u);
}

}  // namespace
}  // namespace vorpa::driver
