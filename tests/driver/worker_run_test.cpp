// One worker run with the stand-in lake and the stand-in worker, whose behaviour each case
// picks through VORPA_STANDIN_WORKER_ACTIONS.
#include "driver/worker_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "driver/worker_frame.h"
#include "platform/fs.h"
#include "tests/driver/response_fixtures.h"
#include "tests/helpers/process_watch.h"
#include "tests/helpers/run_program.h"
#include "tests/helpers/temp_directory.h"
#include "tests/standin/lake_project_fixture.h"
#include "tests/standin/standin_toolchain.h"

namespace vorpa::driver {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The environment that the stand-in worker's action env:FILE wrote.
std::vector<std::string> environment_in(const std::string& file) {
    // The env action writes entries separated by NUL bytes, so a value may contain line feeds; a
    // final NUL makes getline stop without adding an empty entry.
    std::vector<std::string> entries;
    std::istringstream in(*platform::read_file(file));
    for (std::string entry; std::getline(in, entry, '\0');)
        entries.push_back(entry);
    return entries;
}

// Keeps each entry up to its first '='; an entry with no '=' is kept whole.
std::vector<std::string> names_of(const std::vector<std::string>& entries) {
    std::vector<std::string> names;
    for (const std::string& entry : entries)
        names.push_back(entry.substr(0, entry.find('=')));
    return names;
}

bool contains(const std::vector<std::string>& items, const std::string& item) {
    return std::ranges::find(items, item) != items.end();
}

// Each test gets a freshly installed toolchain and options rooted in the standin's directory,
// while the version-mismatch responses are encoded once for the whole suite.
struct WorkerRun : ::testing::Test {
    // Failure responses that report other versions, encoded by cbor2 like the fixtures. Made
    // once, before a stand-in environment puts another python3 first on PATH.
    static void SetUpTestSuite() {
        // A static pointer lets the encoded files outlive single tests; TearDownTestSuite deletes
        // it.
        versions_dir = new vorpa::test::TempDirectory;
        // Each triple is a protocol, adapter and Bridge IR version, in the argument order of
        // versions_path.
        for (const auto& [protocol, adapter, bir] : {std::tuple{4, 3, 4}, {4, 2, 4}, {3, 2, 3}}) {
            const auto source = versions_dir->write(
                "response.json",
                fmt::format(R"({{"protocol_version": {}, "toolchain": {{"lean_version": "4.34.1",
                    "lean_githash": "{}", "adapter_version": {}, "bir_version": {}}},
                    "diagnostics": [], "outcome": "failure"}})",
                            protocol, kFixtureCommit, adapter, bir));
            const auto encoded =
                vorpa::test::run_program(std::string(VORPA_SOURCE_DIR) + "/scripts/cbor-fixture",
                                         {source.string(), versions_path(protocol, adapter, bir)});
            // The script's stderr is shown if it fails, and all three files exist before any test
            // of the suite runs.
            ASSERT_EQ(encoded.status, 0) << encoded.err;
        }
    }
    static void TearDownTestSuite() { delete versions_dir; }
    static std::string versions_path(int protocol, int adapter, int bir) {
        return (versions_dir->path() / fmt::format("{}-{}-{}.cbor", protocol, adapter, bir))
            .string();
    }
    static inline vorpa::test::TempDirectory* versions_dir = nullptr;

    WorkerRun() {
        standin.install_toolchain();
        // The record carries kFixtureCommit, the commit the success fixture reports, so that
        // fixture passes the commit check unless a test changes lean_githash.
        toolchain = test::standin_toolchain_record(standin.toolchain_dir(), kFixtureCommit);
        worker.executable = vorpa::test::StandinEnvironment::worker_program();
        worker.identity = std::string(64, 'a');
        options.project_root = standin.root() / "project";
        options.scratch_root = standin.root() / "work" / "demo";
        // Only the project root is created here; the scratch root may be absent, and
        // scratch_entries allows for that.
        fs::create_directories(options.project_root);
        request.project_root = options.project_root.string();
        request.bridge_version = "1.108.38";
    }

    error::Result<Response> run(const std::string& actions) {
        // The worker's behaviour is chosen through this variable, so it has to be set before
        // run_worker starts the worker.
        standin.env().set("VORPA_STANDIN_WORKER_ACTIONS", actions);
        auto result = run_worker(worker, toolchain, request, options);
        // Whatever happened, the run left nothing behind.
        EXPECT_EQ(scratch_entries(), std::vector<std::string>{}) << actions;
        return result;
    }

    std::string error_of(const std::string& actions) {
        const auto result = run(actions);
        EXPECT_FALSE(result) << actions;
        // A run that unexpectedly succeeds yields "<response>", so the caller's comparison fails
        // with a readable value instead of calling error() on a success.
        return result ? "<response>" : result.error().text();
    }

    std::vector<std::string> scratch_entries() const {
        std::vector<std::string> names;
        std::error_code ignored;
        // Passing an error code makes a missing scratch root give an empty range instead of
        // throwing, so an absent directory counts as empty.
        for (const auto& entry : fs::directory_iterator(options.scratch_root, ignored))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // Where a case's grandchild leaves its process id.
    std::string grandchild_file() const { return (standin.root() / "grandchild").string(); }
    void expect_grandchild_gone() const {
        std::ifstream in(grandchild_file());
        pid_t grandchild = 0;
        ASSERT_TRUE(in >> grandchild);
        EXPECT_TRUE(vorpa::test::ends_soon(grandchild));
        // Removing the file keeps the next case in a loop from reading a stale process id.
        fs::remove(grandchild_file());
    }

    // The worker's runs in the stand-in log.
    std::vector<vorpa::test::StandinRun> worker_runs() const {
        std::vector<vorpa::test::StandinRun> runs;
        for (auto& run : standin.runs()) {
            // The standin log also holds lake's runs, so the worker's runs are picked out by the
            // file name of the worker executable.
            if (run.program == worker.executable.filename().string()) runs.push_back(run);
        }
        return runs;
    }

    vorpa::test::StandinEnvironment standin;
    Toolchain toolchain;
    Worker worker;
    Request request;
    WorkerOptions options;
};

TEST_F(WorkerRun, AnswerFromAFixture) {
    const auto response =
        run("grandchild:" + grandchild_file() + " respond:" + fixture_path("success"));
    ASSERT_TRUE(response) << response.error().text();
    // The expected value passes through the same framing and decoding as the worker's answer, so
    // decoded responses are compared rather than bytes.
    const auto expected =
        decode_response_frame(response_frame(*platform::read_file(fixture_path("success"))));
    ASSERT_TRUE(expected);
    EXPECT_EQ(*response, *expected);
    expect_grandchild_gone();

    // The worker ran in the project with the two frames of its scratch directory.
    const auto runs = worker_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].cwd, options.project_root.string());
    ASSERT_EQ(runs[0].args.size(), 2u);
    EXPECT_EQ(fs::path(runs[0].args[0]).filename(), "request.vrpf");
    EXPECT_EQ(fs::path(runs[0].args[1]).filename(), "response.vrpf");
    // The request path sits two levels below the scratch root, so each run works in one
    // subdirectory of it, and run() then checks that this subdirectory is gone.
    EXPECT_EQ(fs::path(runs[0].args[0]).parent_path().parent_path(), options.scratch_root);
}

TEST_F(WorkerRun, WorkersThatGiveNoUsableResponse) {
    const std::string crashed = "error[VRP0303]: the Lean worker process failed ";
    struct Case {
        std::string actions;
        std::optional<std::uint64_t> cpu_limit;
        std::optional<std::uint64_t> memory_limit;
        std::string error;
    };
    // A zero exit with no response still counts as a crash. Captured stdout comes before stderr in
    // the message. The limits note lists only the limits that are set, with CPU time first. 8 <<
    // 30 is 8589934592 bytes.
    const Case cases[] = {
        {"", {}, {}, crashed + "(exit code: 0) without producing a response\n"},
        {"out:hello err:oops exit:1",
         {},
         {},
         crashed + "(exit code: 1) without producing a response\nhello\noops\n"},
        {"out:hello err:oops exit:1", 600, 4294967296,
         crashed + "(exit code: 1) without producing a response (worker resource limits: CPU "
                   "time 600 s, memory 4294967296 bytes)\nhello\noops\n"},
        {"exit:101",
         {},
         std::uint64_t{8} << 30,
         crashed + "(exit code: 101) without producing a response (worker resource limits: "
                   "memory 8589934592 bytes)\n"},
        {"crash",
         5,
         {},
         crashed +
             "(signal: 6) without producing a response (worker resource limits: CPU time 5 s)\n"},
        // The worker's own refusal of a request, as it reports one.
        {"err:vorpa-worker:_invalid_request exit:2",
         {},
         {},
         crashed + "(exit code: 2) without producing a response\nvorpa-worker:_invalid_request\n"},
        // A response is read only after a successful exit.
        {"respond:" + fixture_path("success") + " exit:3",
         {},
         {},
         crashed + "(exit code: 3) without producing a response\n"},
    };
    for (const Case& c : cases) {
        // options persists across iterations, so each case sets both limits, even when they are
        // empty.
        options.cpu_limit = c.cpu_limit;
        options.memory_limit = c.memory_limit;
        EXPECT_EQ(error_of("grandchild:" + grandchild_file() + " " + c.actions), c.error)
            << c.actions;
        expect_grandchild_gone();
    }
}

TEST_F(WorkerRun, TimeoutEndsTheWorkerAndItsProcesses) {
    options.timeout = 1;
    const auto start = Clock::now();
    EXPECT_EQ(
        error_of("grandchild:" + grandchild_file() + " out:not-shown err:still-working sleep:600"),
        "error[VRP0304]: the Lean worker did not finish within 1 s and was terminated\n"
        "still-working\n");
    // The sleep would last 600 s, so finishing in under 20 s shows that the timeout ended the
    // worker. The message keeps stderr but leaves out the stdout text "not-shown".
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::seconds(1));
    EXPECT_LT(took, std::chrono::seconds(20));
    expect_grandchild_gone();
}

TEST_F(WorkerRun, CpuLimitStopsASpinningWorker) {
    options.cpu_limit = 1;
    // Unlike the timeout message, this one carries the worker's stdout.
    EXPECT_EQ(error_of("grandchild:" + grandchild_file() + " out:started spin"),
              "error[VRP0305]: the Lean worker exceeded its CPU time (1 s) limit and was "
              "stopped\nstarted\n");
    expect_grandchild_gone();
}

TEST_F(WorkerRun, ResponsesThatDoNotMatchTheTool) {
    struct Case {
        std::string payload;
        std::string error;
    };
    // 4-3-4 is wrong in both its adapter and its Bridge IR version, and the error names the
    // adapter, so that check is reported first.
    const Case cases[] = {
        {versions_path(4, 3, 4), "worker adapter version 3 does not match 2"},
        {versions_path(4, 2, 4), "worker produces Bridge IR 4 but vorpa implements 3"},
        {versions_path(3, 2, 3), "worker speaks protocol version 3, but vorpa implements 4"},
        // The toolchain resolved another commit than the worker ran on.
        {fixture_path("success"), "worker reports Lean commit " + std::string(kFixtureCommit) +
                                      " but the resolved toolchain is " +
                                      std::string(vorpa::test::kStandinLeanCommit)},
    };
    // Every payload also reports kFixtureCommit, which now differs from the toolchain, so the
    // three version cases show that version errors are reported ahead of the commit check.
    toolchain.lean_githash = std::string(vorpa::test::kStandinLeanCommit);
    for (const Case& c : cases) {
        EXPECT_EQ(error_of("out:not-shown respond:" + c.payload),
                  "error[VRP0306]: worker protocol error: " + c.error);
    }
}

TEST_F(WorkerRun, LakeEnvironmentReachesTheWorker) {
    const std::string dump = (standin.root() / "worker-env").string();
    standin.env().set("FOO", "from the tool").set("LEAN_PATH", "from the tool");
    // Lake's output has a CRLF line, a blank line and FOO with an empty value. The CR and the
    // blank line are dropped. FOO= removes FOO from the worker's environment rather than setting
    // it to an empty value.
    standin.env().set("VORPA_STANDIN_LAKE_ENV", "LEAN_PATH=a;b\r\n\nFOO=\n");
    (void)run("env:" + dump);
    const std::vector<std::string> environment = environment_in(dump);
    EXPECT_TRUE(contains(environment, "LEAN_PATH=a;b"));
    EXPECT_FALSE(contains(names_of(environment), "FOO"));

    // Without Lake's word on them, the tool's own toolchain variables never reach the worker;
    // its other variables do.
    standin.env().set("LEAN_GITHASH", "from the tool");
    // An empty `lake env` output is accepted and adds nothing, so every name seen comes from the
    // tool's own environment.
    standin.env().set("VORPA_STANDIN_LAKE_ENV", "");
    (void)run("env:" + dump);
    const std::vector<std::string> bare = environment_in(dump);
    for (const std::string& name : names_of(bare))
        EXPECT_FALSE(name.starts_with("LEAN_")) << name;
    EXPECT_TRUE(contains(bare, "FOO=from the tool"));
}

TEST_F(WorkerRun, HermeticWorkerSeesOnlyTheKeptVariablesAndLakes) {
    options.hermetic = true;
    const std::string dump = (standin.root() / "worker-env").string();
    // The hermetic environment hides the stand-in's own variable: it reads the file instead.
    std::ofstream(standin.home() / "standin-worker-actions") << "env:" << dump << "\n";
    standin.env().set("LANG", "C.UTF-8").set("TMPDIR", "/tmp").set("LC_ALL", "C");
    // Unsetting these keeps anything the process inherited from adding names to the exact list
    // checked below.
    standin.env().unset("TEMP").unset("TMP").unset("USERPROFILE").unset("SystemRoot");
    standin.env().unset("SYSTEMROOT").unset("APPDATA");
    (void)run("");
    // The expected names are in alphabetical order and the comparison is exact, so both the set of
    // names and their order in the dump are fixed.
    const std::vector<std::string> environment = environment_in(dump);
    // HOME, ELAN_HOME and PATH are the stand-in's; Lake adds its two.
    EXPECT_EQ(names_of(environment),
              (std::vector<std::string>{"ELAN_HOME", "HOME", "LANG", "LC_ALL", "LEAN_GITHASH",
                                        "LEAN_SYSROOT", "PATH", "TMPDIR"}));
    // The LEAN_GITHASH value is the installed standin commit, not kFixtureCommit.
    EXPECT_TRUE(
        contains(environment, "LEAN_GITHASH=" + std::string(vorpa::test::kStandinLeanCommit)));
}

TEST_F(WorkerRun, LakeEnvThatCannotBeUsed) {
    struct Case {
        std::string lake_env;
        std::string error;
    };
    // A line with no '=' and a byte that is not UTF-8 are both VRP0104 errors; a failing lake
    // gives VRP0106, with its stderr after the header.
    const Case cases[] = {
        {"A=1\nWarning: something\n",
         "error[VRP0104]: unexpected `lake env` output line \"Warning: something\""},
        {"A=\xff\n", "error[VRP0104]: `lake env` printed non-UTF-8 output"},
    };
    for (const Case& c : cases) {
        standin.env().set("VORPA_STANDIN_LAKE_ENV", c.lake_env);
        EXPECT_EQ(error_of(""), c.error);
    }
    // unset and set both return the environment, so the calls chain.
    standin.env().unset("VORPA_STANDIN_LAKE_ENV").set("VORPA_STANDIN_FAIL", "lake");
    EXPECT_EQ(
        error_of(""),
        "error[VRP0106]: `lake env` failed (exit code: 1)\nstand-in lake: failing on request\n");
    // No worker was started for any of them.
    EXPECT_TRUE(worker_runs().empty());
}

// The timeout never appears in the description. CPU time is listed before memory, whatever order
// they were set in. With neither set, the result is std::nullopt.
TEST(WorkerLimits, Described) {
    WorkerOptions options;
    EXPECT_EQ(describe_worker_limits(options), std::nullopt);
    options.timeout = 30;
    EXPECT_EQ(describe_worker_limits(options), std::nullopt);
    options.memory_limit = 4294967296;
    EXPECT_EQ(describe_worker_limits(options), "memory 4294967296 bytes");
    options.cpu_limit = 600;
    EXPECT_EQ(describe_worker_limits(options), "CPU time 600 s, memory 4294967296 bytes");
    options.memory_limit.reset();
    EXPECT_EQ(describe_worker_limits(options), "CPU time 600 s");
}

}  // namespace
}  // namespace vorpa::driver
