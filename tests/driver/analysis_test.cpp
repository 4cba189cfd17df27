// The analysis of a project with the stand-in toolchain: its lake builds the stand-in worker
// and answers `lake env`, and the worker acts as VORPA_STANDIN_WORKER_ACTIONS says.
#include "driver/analysis.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "builds/pipeline.h"
#include "driver/worker_frame.h"
#include "platform/fs.h"
#include "platform/json/value.h"
#include "platform/pipeline_thread.h"
#include "tests/driver/response_fixtures.h"
#include "tests/helpers/run_program.h"
#include "tests/standin/lake_project_fixture.h"
#include "tests/standin/standin_toolchain.h"

namespace vorpa::driver {
namespace {

namespace fs = std::filesystem;
namespace json = platform::json;

struct ProjectAnalysis : ::testing::Test {
    // python3 with cbor2, found before a stand-in environment puts another first on PATH.
    static void SetUpTestSuite() {
        python =
            new std::string(vorpa::test::run_program("/bin/sh", {"-c", "command -v python3"}).out);
        while (!python->empty() && python->back() == '\n')
            python->pop_back();
    }
    // The string was allocated once for the suite and is freed once here.
    static void TearDownTestSuite() { delete python; }
    static inline std::string* python = nullptr;

    ProjectAnalysis() {
        // The version line carries kFixtureCommit, the commit named in the response fixtures;
        // without it the worker and the resolved toolchain disagree, as OutcomesOfTheRun shows.
        standin.install_toolchain();
        standin.env().set("VORPA_STANDIN_LEAN_VERSION_LINE",
                          "Lean (version 4.34.1, x86_64-unknown-linux-gnu, commit " +
                              std::string(kFixtureCommit) + ", Release)");
        base = standin.root() / "base";
        // root is the project directory that runs() shows as "@ project".
        root = test::write_lake_project(base / "proj", test::lake_manifest("demo"));
    }

    BuildContext context() const {
        // Output and scratch live under base/.vorpa, and analyze checks the scratch after each
        // run.
        return BuildContext::for_host(base, base / ".vorpa/out", base / ".vorpa/work");
    }

    error::Result<Analysis> analyze(const std::string& actions) {
        standin.env().set("VORPA_STANDIN_WORKER_ACTIONS", actions);
        // Removing the log makes runs() show only what this analysis started.
        fs::remove(standin.log_path());
        auto analysis = builds::analyze_on_pipeline_thread(settings, "proj", context());
        // No run leaves its scratch directory behind.
        std::error_code ignored;
        // The work directory of project demo must be empty or absent afterwards; the ignored error
        // lets a missing directory pass.
        for (const auto& entry : fs::directory_iterator(base / ".vorpa/work/demo", ignored)) {
            ADD_FAILURE() << "left behind: " << entry.path();
        }
        return analysis;
    }

    std::string error_of(const std::string& actions) {
        const auto analysis = analyze(actions);
        // A success is reported as "<analysis>" so that it differs from every error text.
        return analysis ? "<analysis>" : analysis.error().text();
    }

    // Each run of lake and the worker, as "lake args... @ directory" or "worker @ directory".
    std::vector<std::string> runs() const {
        std::vector<std::string> seen;
        // Runs of programs other than lake and the worker are skipped.
        for (const auto& run : standin.runs()) {
            std::string line;
            if (run.program == "lake") {
                line = "lake";
                for (const std::string& arg : run.args)
                    line += " " + arg;
            } else if (run.program == "vorpa-worker") {
                line = "worker";
            } else {
                continue;
            }
            line += run.cwd == root.string() ? " @ project" : " @ " + run.cwd;
            seen.push_back(line);
        }
        return seen;
    }

    // The request frame that the worker received, as JSON by cbor2.
    json::Value request_seen(const fs::path& frame) const {
        // The first 17 bytes are the frame header, the same size SuccessIsTheAnalysis builds;
        // python decodes the CBOR after them and prints it as JSON.
        const auto run = vorpa::test::run_program(
            *python, {"-c",
                      "import cbor2, json, sys; data = open(sys.argv[1], 'rb').read(); "
                      "print(json.dumps(cbor2.loads(data[17:])))",
                      frame.string()});
        EXPECT_EQ(run.status, 0) << run.err;
        auto value = json::parse_value(run.out);
        EXPECT_TRUE(value.has_value()) << run.out;
        // If decoding failed, the test is already marked as failed and an empty Value is returned
        // so that the caller can go on.
        return value ? *value : json::Value{};
    }

    vorpa::test::StandinEnvironment standin;
    fs::path base;
    fs::path root;
    builds::Builder settings;
};

TEST_F(ProjectAnalysis, SuccessIsTheAnalysis) {
    // The action makes the worker answer with the fixture file as its response.
    const auto analysis = analyze("respond:" + fixture_path("success"));
    ASSERT_TRUE(analysis) << analysis.error().text();
    const auto frame_bytes = *platform::read_file(fixture_path("success"));
    // Builds a 17-byte header in front of the fixture: the bytes as written, three zero bytes, and
    // the payload length in eight bytes, least significant first; a length of 300 gives 0x2c, 0x01
    // and six zeros.
    std::string frame = "VRPF\x02\x04";
    frame += std::string(3, '\0');
    for (int i = 0; i < 8; ++i)
        frame += static_cast<char>((frame_bytes.size() >> (8 * i)) & 0xff);
    // Decoding the same bytes independently gives the expected success, toolchain and diagnostics
    // to compare with.
    const auto expected = decode_response_frame(frame + frame_bytes);
    ASSERT_TRUE(expected);
    EXPECT_EQ(analysis->success, *expected->outcome.success());
    EXPECT_EQ(analysis->toolchain, expected->toolchain);
    EXPECT_EQ(analysis->diagnostics, expected->diagnostics);

    // The worker first, then the project's build, then Lake's environment for the worker.
    const std::string workers = (standin.root() / "cache" / "workers").string();
    const std::vector<std::string> steps = runs();
    // Exactly four runs: the worker's lake build in the cache's workers directory, then the
    // project's build without cache, lake env, and the worker itself.
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_TRUE(steps[0].starts_with("lake build @ " + workers)) << steps[0];
    EXPECT_EQ(std::vector(steps.begin() + 1, steps.end()),
              (std::vector<std::string>{"lake build --no-cache @ project", "lake env @ project",
                                        "worker @ project"}));
}

TEST_F(ProjectAnalysis, OutcomesOfTheRun) {
    struct Case {
        std::string actions;
        std::string error;
    };
    // Exiting with status 0 but no response is still a failure, and a failure response is told as
    // its rendered diagnostics.
    const Case cases[] = {
        {"exit:0",
         "error[VRP0303]: the Lean worker process failed (exit code: 0) without producing a "
         "response\n"},
        // A failure outcome, told by its diagnostics.
        {"respond:" + fixture_path("failure-with-warning"),
         "error[VRP0301]: the request cannot be satisfied\n\n"
         "Demo.lean:3:7: warning: unused variable `x`\n"
         "  Lean declaration: Demo.f\n"
         "error: unknown declaration `Demo.missing`\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of(c.actions), c.error) << c.actions;

    // The toolchain that the project resolved is not the one the worker ran on.
    standin.env().unset("VORPA_STANDIN_LEAN_VERSION_LINE");
    // Without the version line the project resolves the standin's own commit, which differs from
    // the one in the fixture's response.
    EXPECT_EQ(error_of("respond:" + fixture_path("success")),
              "error[VRP0306]: worker protocol error: worker reports Lean commit " +
                  std::string(kFixtureCommit) + " but the resolved toolchain is " +
                  std::string(vorpa::test::kStandinLeanCommit));
}

TEST_F(ProjectAnalysis, RequestTheWorkerReceives) {
    const fs::path copy = standin.root() / "request.vrpf";
    // The options are given out of order and come out sorted by name in the request.
    settings.lean.lean_options = {{"maxRecDepth", "100"}, {"maxHeartbeats", "0"}, {"b", "1"}};
    settings.lean.assurance_modules = {"Demo.Specs"};
    settings.lean.max_errors = 5;
    (void)analyze("request:" + copy.string());
    json::Value request = request_seen(copy);
    const auto text = [&](std::string_view key) {
        const json::Value* value = request.find(key);
        return value && value->as_string() ? *value->as_string() : std::string("<none>");
    };
    EXPECT_EQ(text("bridge_version"), "1.108.38");
    EXPECT_EQ(text("project_root"), root.string());
    // With no root modules named, the roots are the default targets and the export policy exports
    // them.
    EXPECT_EQ(text("roots"), "default_targets");
    EXPECT_EQ(text("host_triple"), host_triple());
    ASSERT_TRUE(request.find("runtime_exports") && request.find("runtime_exports")->as_array());
    const auto& exports = *request.find("runtime_exports")->as_array();
    // The request carries 28 runtime export names; the first and the last are checked.
    ASSERT_EQ(exports.size(), 28u);
    EXPECT_EQ(*exports.front().as_string(), "lean_io_error_to_string");
    EXPECT_EQ(*exports.back().as_string(), "lean_mk_io_error_unsupported_operation");
    std::vector<std::string> option_names;
    for (const json::Value& option : *request.find("compiler_options")->as_array()) {
        option_names.push_back(*option.find("name")->as_string());
    }
    EXPECT_EQ(option_names, (std::vector<std::string>{"b", "maxHeartbeats", "maxRecDepth"}));
    const json::Value* policy = request.find("export_policy");
    ASSERT_TRUE(policy);
    EXPECT_EQ(*policy->find("roots")->as_bool(), true);
    EXPECT_EQ(request.find("assurance_modules")->as_array()->size(), 1u);
    EXPECT_EQ(request.find("diagnostics")->find("max_errors")->as_number()->value,
              (json::Number{std::uint64_t{5}}.value));

    // Named root modules are the request's roots and what Lake builds; exports turn the
    // roots' own export off.
    settings.lean.root_modules = {"Demo.Main"};
    settings.lean.exports = {"Demo.run"};
    (void)analyze("request:" + copy.string());
    request = request_seen(copy);
    const json::Value* roots = request.find("roots");
    ASSERT_TRUE(roots && roots->find("modules"));
    EXPECT_EQ(*roots->find("modules")->as_array()->at(0).as_string(), "Demo.Main");
    EXPECT_EQ(*request.find("export_policy")->find("roots")->as_bool(), false);
    // The worker is in the cache by now: the project's build comes first.
    EXPECT_EQ(runs().at(0), "lake build --no-cache +Demo.Main +Demo.Specs @ project");
}

TEST_F(ProjectAnalysis, LimitsAndHermeticModeReachTheRun) {
    settings.lean.worker_cpu_limit = 600;
    // 8 << 30 is 8589934592, the byte count the failure message shows beside the CPU time of 600
    // seconds.
    settings.lean.worker_memory_limit = std::uint64_t{8} << 30;
    settings.lean.worker_timeout = 600;
    // The worker writes "broken" to stderr and exits 1; the message appends the limits and then
    // that output.
    EXPECT_EQ(error_of("err:broken exit:1"),
              "error[VRP0303]: the Lean worker process failed (exit code: 1) without producing a "
              "response (worker resource limits: CPU time 600 s, memory 8589934592 bytes)\n"
              "broken\n");

    // Hermetic: the worker's environment has no trace of the tool's own variables, and Lake,
    // which does not see them either, reports the stand-in's own commit.
    settings.lean.hermetic = true;
    const fs::path dump = standin.root() / "worker-env";
    // VORPA_ variables do not reach a hermetic worker, so its actions come from a file in the
    // standin home, and analyze gets an empty action string.
    std::ofstream(standin.home() / "standin-worker-actions") << "env:" << dump.string() << "\n";
    (void)analyze("");
    const std::string environment = *platform::read_file(dump);
    EXPECT_EQ(environment.find("VORPA_"), std::string::npos);
    EXPECT_NE(environment.find("LEAN_GITHASH=" + std::string(vorpa::test::kStandinLeanCommit)),
              std::string::npos);
}

TEST_F(ProjectAnalysis, WorkerThatCannotBeBuiltStopsBeforeTheProjectBuild) {
    // Making lake fail stops the analysis at the worker's build.
    standin.env().set("VORPA_STANDIN_FAIL", "lake");
    const std::string error = error_of("respond:" + fixture_path("success"));
    EXPECT_TRUE(error.starts_with("error[VRP0106]: `lake build (vorpa worker)` failed")) << error;
    const std::vector<std::string> steps = runs();
    ASSERT_EQ(steps.size(), 1u);
    // The single run is the worker's build, so the project's build never started.
    EXPECT_FALSE(steps[0].ends_with("@ project")) << steps[0];
}

TEST_F(ProjectAnalysis, PreparingBuildsTheWorkerOnly) {
    // resolve_project must come first: prepare_worker takes the resolved project.
    const auto project = resolve_project(settings.lean, "proj", context());
    ASSERT_TRUE(project) << project.error().text();
    // Clearing the log leaves only the run that prepare_worker starts.
    fs::remove(standin.log_path());
    const auto worker = prepare_worker(*project, context());
    ASSERT_TRUE(worker) << worker.error().text();
    EXPECT_EQ(worker->identity, project->worker_identity);
    EXPECT_TRUE(fs::exists(worker->executable));
    // Only the worker's lake build runs; the project is neither built nor analysed.
    EXPECT_EQ(runs().size(), 1u);
}

}  // namespace
}  // namespace vorpa::driver
