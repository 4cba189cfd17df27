// The built `vorpa generate` on a stand-in project: a python3 plug-in on PATH, the stand-in
// toolchain and worker, and a local runtime distribution.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "tests/helpers/run_program.h"
#include "tests/standin/lake_project_fixture.h"
#include "tests/standin/standin_toolchain.h"

namespace vorpa::cli {
namespace {

namespace fs = std::filesystem;
using test::run_program;

constexpr std::string_view kDemoPlugin =
    "#!/usr/bin/env python3\n"
    "import json, sys\n"
    "request = json.load(sys.stdin)\n"
    "files = {'demo.txt': request['program']['name'] + '\\n',\n"
    "         'sub/options.json': json.dumps(request['options'], sort_keys=True)}\n"
    "json.dump({'errors': [], 'files': files}, sys.stdout)\n";

// Writes the files that VORPA_TEST_FILES holds as a JSON object, the keys as they are.
constexpr std::string_view kKeysPlugin =
    "#!/usr/bin/env python3\n"
    "import json, os, sys\n"
    "sys.stdin.read()\n"
    "sys.stdout.write('{\"errors\": [], \"files\": ' + os.environ['VORPA_TEST_FILES'] + "
    "'}')\n";

// Adds an input to the record of a published output, with the digest of "x".
void add_input_key(const fs::path& out, const std::string& key) {
    const fs::path record = out / "build-info.json";
    std::string text = platform::read_file(record).value();
    const std::string member = "\"input_digests\": {\n";
    const std::size_t at = text.find(member);
    ASSERT_NE(at, std::string::npos) << text;
    text.insert(at + member.size(),
                "    \"" + key + "\": \"" + platform::blake3_hex("x") + "\",\n");
    ASSERT_TRUE(platform::write_file(record, text));
}

struct Generate : ::testing::Test {
    Generate() {
        standin.install_toolchain();
        standin.env().set("VORPA_STANDIN_WORKER_ACTIONS",
                          "respond:" + std::string(VORPA_GENERATE_RESPONSE));
        // The worker's answer names the files of the local dependency util as inputs.
        root = driver::test::write_lake_project(
            standin.root() / "foo",
            driver::test::lake_manifest("foo",
                                        R"([{"name": "util", "type": "path", "dir": "../util"}])"));
        std::ofstream(root / "vorpa.toml", std::ios::binary) << "project = \".\"\n";
        // The inputs that the worker's answer names.
        fs::create_directories(standin.root() / "util");
        std::ofstream(standin.root() / "util/Util.lean") << "def util := 1\n";
        std::ofstream(standin.root() / "util/lakefile.toml") << "name = \"util\"\n";
        std::ofstream(root / "Demo.lean") << "def demo := 1\n";
        const fs::path plugins = standin.root() / "plugins";
        fs::create_directories(plugins);
        std::ofstream(plugins / "vorpa-gen-demo", std::ios::binary) << kDemoPlugin;
        fs::permissions(plugins / "vorpa-gen-demo", fs::perms::owner_all);
        std::ofstream(plugins / "vorpa-gen-keys", std::ios::binary) << kKeysPlugin;
        fs::permissions(plugins / "vorpa-gen-keys", fs::perms::owner_all);
        standin.env().set("PATH", plugins.string() + ":" + std::getenv("PATH"));
        fs::create_directories(standin.root() / "dist");
        std::ofstream(standin.root() / "dist/VERSION") << "1.108.38\n";
    }

    test::ProgramRun vorpa(std::vector<std::string> args) const {
        args.insert(args.begin(), "generate");
        args.push_back("--runtime-dir=" + (standin.root() / "dist").string());
        return run_program(VORPA_BINARY, args, root);
    }

    std::string dist() const { return (standin.root() / "dist").string(); }

    // Whether the stand-in Lake or worker ran: an option mistake must stop before either.
    bool lean_ran() const {
        for (const auto& run : standin.runs()) {
            if (run.program == "lake" || run.program == "vorpa-worker") return true;
        }
        return false;
    }

    std::size_t worker_runs() const {
        std::size_t count = 0;
        for (const auto& run : standin.runs())
            count += run.program == "vorpa-worker";
        return count;
    }

    std::string tree_digest() const {
        return run_program("/bin/sh", {"-c", "find out -type f | sort | xargs sha256sum"}, root)
            .out;
    }

    test::StandinEnvironment standin;
    fs::path root;
};

TEST_F(Generate, WritesAPluginOutputThenFindsItUpToDateAndVerifies) {
    const auto first = vorpa({"--demo_out=out/demo"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "generated demo into out/demo\n");
    const fs::path out = root / "out/demo";
    EXPECT_TRUE(fs::is_regular_file(out / "demo.txt"));
    EXPECT_TRUE(fs::is_regular_file(out / "sub/options.json"));
    EXPECT_TRUE(fs::is_regular_file(out / "assurance.json"));
    const auto tool =
        run_program("python3", {"-m", "json.tool", (out / "build-info.json").string()}, root);
    EXPECT_EQ(tool.status, 0) << tool.err;
    const auto members =
        run_program("python3",
                    {"-c", "import json,sys; print(len(json.load(open(sys.argv[1]))))",
                     (out / "build-info.json").string()},
                    root);
    EXPECT_EQ(members.out, "14\n");
    const std::size_t runs = worker_runs();
    EXPECT_EQ(runs, 1u);

    const auto second = vorpa({"--demo_out=out/demo"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "up to date: demo out/demo\n");
    EXPECT_EQ(worker_runs(), runs);

    const auto clean = vorpa({"--demo_out=out/demo", "--verify"});
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.out, "verified: demo out/demo\n");

    fs::remove(out / "demo.txt");
    std::ofstream(out / "stray.txt") << "stray";
    const std::string before = tree_digest();
    const auto drift = vorpa({"--demo_out=out/demo", "--verify"});
    EXPECT_EQ(drift.status, 1);
    EXPECT_EQ(drift.out, "");
    EXPECT_NE(drift.err.find("error[VRP0110]: out/demo is not what the project generates now:\n"
                             "  missing: demo.txt\n"
                             "  extra:   stray.txt\n"
                             "Run `vorpa generate --demo_out=out/demo --runtime-dir=" +
                             dist() + "` and commit what it writes."),
              std::string::npos)
        << drift.err;
    EXPECT_EQ(tree_digest(), before);

    // The stray file is not vorpa's: regenerating refuses to drop it, naming it.
    const auto refused = vorpa({"--demo_out=out/demo"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("error[VRP0107]: refusing to replace " + out.string() +
                               ": vorpa did not write stray.txt; move it out of the output "
                               "directory, which vorpa replaces whole, or choose another output "
                               "directory"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(tree_digest(), before);

    fs::remove(out / "stray.txt");
    const auto again = vorpa({"--demo_out=out/demo"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "generated demo into out/demo\n");
}

// A mistyped output flag that names another language's output directory replaces nothing.
TEST_F(Generate, NeverReplacesTheOutputOfAnotherLanguage) {
    ASSERT_EQ(vorpa({"--demo_out=out/demo"}).status, 0);
    const std::string before = tree_digest();
    standin.env().set("VORPA_TEST_FILES", R"({"keys.txt": "k"})");
    const auto refused = vorpa({"--keys_out=out/demo"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(
        refused.err.find("error[VRP0107]: refusing to replace " + (root / "out/demo").string() +
                         ": it holds the demo output, not a keys one; choose another "
                         "output directory, or delete " +
                         (root / "out/demo").string() + " first to replace it"),
        std::string::npos)
        << refused.err;
    EXPECT_EQ(tree_digest(), before);
    for (const auto& entry : fs::directory_iterator(root / "out")) {
        EXPECT_EQ(entry.path().filename(), "demo") << "leftover " << entry.path();
    }
}

// What runs killed while they published left beside an output goes on the next run, even one
// that finds the output up to date; an output a killed run had set aside is put back. A
// running process's folders stay.
TEST_F(Generate, ClearsWhatKilledRunsLeftEvenWhenUpToDate) {
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    ASSERT_EQ(vorpa({"--demo_out=out/demo"}).status, 0);
    const fs::path out = root / "out";
    const auto leave = [&](const std::string& name) {
        fs::create_directories(out / name / "sub");
        std::ofstream(out / name / "sub/half.txt") << "half";
    };
    const std::string dead = std::to_string(ended), alive = std::to_string(::getpid());
    for (const std::string& name : {".demo.vorpa-staging-" + dead, ".demo.vorpa-previous-" + dead,
                                    ".demo.vorpa-staging-" + alive}) {
        leave(name);
    }
    const auto up_to_date = vorpa({"--demo_out=out/demo"});
    ASSERT_EQ(up_to_date.status, 0) << up_to_date.err;
    EXPECT_EQ(up_to_date.out, "up to date: demo out/demo\n");
    EXPECT_FALSE(fs::exists(out / (".demo.vorpa-staging-" + dead)));
    EXPECT_FALSE(fs::exists(out / (".demo.vorpa-previous-" + dead)));
    EXPECT_TRUE(fs::exists(out / (".demo.vorpa-staging-" + alive)));

    // Killed between its two renames: the output is aside and none in its place.
    const std::string before = tree_digest();
    fs::rename(out / "demo", out / (".demo.vorpa-previous-" + dead));
    const auto restored = vorpa({"--demo_out=out/demo"});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(restored.out, "up to date: demo out/demo\n");
    EXPECT_EQ(tree_digest(), before);
    EXPECT_FALSE(fs::exists(out / (".demo.vorpa-previous-" + dead)));
}

// Ctrl-C or SIGTERM ends vorpa by that signal, as the shell expects, and leaves nothing beside
// the output (a publish under way finishes first: the publishing tests show that part).
TEST_F(Generate, AnInterruptedRunEndsByItsSignalAndLeavesNothing) {
    ASSERT_EQ(vorpa({"--demo_out=out/demo"}).status, 0);
    std::ofstream(root / "Demo.lean") << "def demo := 2\n";  // the next run builds again
    standin.env().set("VORPA_STANDIN_LAKE_SLEEP", "2");
    for (const int signal_number : {SIGINT, SIGTERM}) {
        std::filesystem::remove(standin.log_path());
        platform::Command command(VORPA_BINARY);
        command.args({"generate", "--demo_out=out/demo", "--runtime-dir=" + dist()})
            .current_dir(root);
        auto child = platform::Child::spawn(command);
        ASSERT_TRUE(child.has_value());
        // Sent while Lake builds, once the stand-in has logged its start.
        for (int i = 0; i < 500 && !lean_ran(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(lean_ran());
        ASSERT_EQ(::kill(child->id(), signal_number), 0);
        const auto done = child->wait_with_output();
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(done->status.signal(), signal_number) << done->err;
        for (const auto& entry : fs::directory_iterator(root / "out")) {
            EXPECT_EQ(entry.path().filename(), "demo") << "leftover " << entry.path();
        }
    }
}

TEST_F(Generate, TheCOutputAndAPluginOutputShareOneAnalysis) {
    const auto run = vorpa({"--c_out=out/c", "--demo_out=out/demo"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "generated c into out/c\ngenerated demo into out/demo\n");
    EXPECT_EQ(worker_runs(), 1u);
    EXPECT_TRUE(fs::is_regular_file(root / "out/c/CMakeLists.txt"));
    EXPECT_TRUE(fs::is_regular_file(root / "out/c/assurance.json"));
    EXPECT_TRUE(fs::is_regular_file(root / "out/c/build-info.json"));

    const auto again = vorpa({"--c_out=out/c", "--demo_out=out/demo", "--link"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "");  // nothing to link without a ts output
}

// Report lines and the drift report show each output's directory as it was written: an
// absolute one stays absolute, a relative one keeps its own spelling, and a configured one is
// shown as the configuration wrote it, whatever the current directory is.
TEST_F(Generate, ReportsShowTheDirectoryAsWritten) {
    const std::string absolute = (root / "out/abs").string();
    const auto first = vorpa({"--demo_out=" + absolute, "--c_out=./x/../out/c/"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "generated demo into " + absolute + "\ngenerated c into ./x/../out/c/\n");
    const auto second = vorpa({"--demo_out=" + absolute});
    EXPECT_EQ(second.out, "up to date: demo " + absolute + "\n");
    const auto verified = vorpa({"--demo_out=" + absolute, "--verify"});
    EXPECT_EQ(verified.out, "verified: demo " + absolute + "\n");
    fs::remove(root / "out/abs/demo.txt");
    const auto drift = vorpa({"--demo_out=" + absolute, "--verify"});
    EXPECT_NE(drift.err.find("error[VRP0110]: " + absolute + " is not what"), std::string::npos)
        << drift.err;

    std::ofstream(root / "vorpa.toml", std::ios::binary)
        << "project = \".\"\n[plugins.demo]\nout = \"gen/../out/configured\"\n";
    fs::create_directories(root / "sub");
    auto args = std::vector<std::string>{"generate", "--config", "../vorpa.toml",
                                         "--runtime-dir=" + (standin.root() / "dist").string()};
    const auto configured = run_program(VORPA_BINARY, args, root / "sub");
    ASSERT_EQ(configured.status, 0) << configured.err;
    EXPECT_EQ(configured.out, "generated demo into gen/../out/configured\n");
    EXPECT_TRUE(fs::is_regular_file(root / "out/configured/demo.txt"));
}

TEST_F(Generate, RefusesToReplaceAUsersDirectory) {
    fs::create_directories(root / "out/demo");
    std::ofstream(root / "out/demo/mine.txt") << "mine";
    const auto refused = vorpa({"--demo_out=out/demo"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("refusing to replace"), std::string::npos) << refused.err;
    EXPECT_EQ(platform::read_file(root / "out/demo/mine.txt").value_or(""), "mine");
    for (const auto& entry : fs::directory_iterator(root / "out")) {
        EXPECT_EQ(entry.path().filename(), "demo") << "leftover " << entry.path();
    }
}

TEST_F(Generate, OutputsWhoseGeneratorIsMissingReportIt) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--ts_out=out/ts", "--wasi-sdk=no-sdk"},
         "error[VRP0104]: no-sdk is not a wasi-sdk (no bin/clang)"},
        {{"--demo_out=/"}, "cannot publish into /"},
        {{"--demo_out=out/demo", "--nosuch_out=out/x"}, "vorpa-gen-nosuch"},
    };
    for (const auto& c : cases) {
        const auto run = vorpa(c.args);
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(root / "out")) << c.message;
    }
    // Only the output into / got as far as its analysis.
    EXPECT_EQ(worker_runs(), 1u);
}

// A key that the file system would cut or alter could pass for another name, such as the
// document vorpa writes itself: it is refused in every mode before anything is written.
TEST_F(Generate, ResponseKeysWithControlCharactersAreRefused) {
    struct Case {
        const char* files;  // the response's `files` as JSON
        const char* shown;
    };
    const Case cases[] = {
        {R"({"a.txt": "a", "assurance.json\u0000": "forged"})", R"("assurance.json\0")"},
        {R"({"build-info.json\u0000": "forged"})", R"("build-info.json\0")"},
        {R"({"x\u0000y": "cut"})", R"("x\0y")"},
        {R"({"sub/a\nb.txt": "b"})", R"("sub/a\nb.txt")"},
        {R"({"tab\t.txt": "t"})", R"("tab\t.txt")"},
        {R"({"esc\u001b[2J.txt": "e"})", R"("esc\u{1b}[2J.txt")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        standin.env().set("VORPA_TEST_FILES", c.files);
        for (const char* mode : {"", "--verify"}) {
            std::vector<std::string> args{"--keys_out=out/keys"};
            if (*mode != '\0') args.emplace_back(mode);
            const auto run = vorpa(args);
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find(std::string("error[VRP0104]: refusing to write generated file "
                                               "outside the output directory: ") +
                                   c.shown + "\n"),
                      std::string::npos)
                << run.err;
            EXPECT_FALSE(fs::exists(root / "out")) << mode;
        }
    }
}

// A plug-in's file that the file system would refuse or merge with another is refused before
// anything is written, naming the file; no staging directory stays behind.
TEST_F(Generate, PluginPathsTheFileSystemCannotHoldAreRefusedUpFront) {
    const std::string long_name(256, 'n');
    std::string deep;
    for (int i = 0; i < 20; ++i)
        deep += std::string(250, 'd') + "/";
    deep += "f.txt";
    struct Case {
        std::string files;  // the response's `files` as JSON
        std::string message;
    };
    const Case cases[] = {
        {R"({"A.txt": "a", "a.txt": "b"})",
         "error[VRP0504]: the generator plugin /plugins/vorpa-gen-keys wrote \"A.txt\" and "
         "\"a.txt\", whose "
         "paths differ only in letter case or Unicode normalisation"},
        {R"({"ok.txt": "a", "sub/)" + long_name + R"(": "b"})",
         "error[VRP0104]: generated file sub/" + long_name +
             " has a name of 256 bytes, longer than a file system takes (255)"},
        {R"({"ok.txt": "a", ")" + deep + R"(": "b"})", "error[VRP0104]: generated file " + deep +
                                                           " is too deep to write: its path in the "
                                                           "staging directory "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.substr(0, 40));
        standin.env().set("VORPA_TEST_FILES", c.files);
        const auto run = vorpa({"--keys_out=out/keys"});
        EXPECT_EQ(run.status, 1) << run.err;
        std::string err = run.err;
        for (std::size_t at = err.find(standin.root().string()); at != std::string::npos;
             at = err.find(standin.root().string())) {
            err.replace(at, standin.root().string().size(), "");
        }
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(err.find("cannot create"), std::string::npos) << err;
        if (fs::exists(root / "out")) {
            for (const auto& entry : fs::directory_iterator(root / "out"))
                ADD_FAILURE() << "left behind: " << entry.path();
        }
    }
}

// Files from outside are read with a cap, links in an output are never followed, and a
// record's inputs must lie in the project or a local dependency: none of these may make
// `generate` read an endless file or one elsewhere.
TEST_F(Generate, NeverReadsEndlessOrForeignFiles) {
    fs::create_directories(standin.root() / "zero-dist");
    fs::create_symlink("/dev/zero", standin.root() / "zero-dist/VERSION");
    const auto zero_version =
        run_program(VORPA_BINARY,
                    {"generate", "--demo_out=out/demo",
                     "--runtime-dir=" + (standin.root() / "zero-dist").string()},
                    root);
    EXPECT_EQ(zero_version.status, 1);
    EXPECT_NE(zero_version.err.find("zero-dist/VERSION: File too large (os error 27))"),
              std::string::npos)
        << zero_version.err;

    ASSERT_EQ(::mkfifo((standin.root() / "fifo").c_str(), 0600), 0);
    const fs::path out = root / "out/demo";
    struct Case {
        const char* name;
        void (*change)(const fs::path& out, const fs::path& standin);
        // A link vorpa did not write: named by the refusal, never followed.
        const char* refused;
    };
    const Case cases[] = {
        {"a link to a device in the output",
         [](const fs::path& out, const fs::path&) {
             fs::create_symlink("/dev/zero", out / "zero");
         },
         "zero"},
        {"a link to a FIFO in the output",
         [](const fs::path& out, const fs::path& standin) {
             fs::create_symlink(standin / "fifo", out / "sub/fifo");
         },
         "sub/fifo"},
        {"an absolute input key",
         [](const fs::path& out, const fs::path& standin) {
             add_input_key(out, (standin / "fifo").string());
         },
         nullptr},
        {"an input key that climbs out of the project",
         [](const fs::path& out, const fs::path&) { add_input_key(out, "../fifo"); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto first = vorpa({"--demo_out=out/demo"});
        ASSERT_EQ(first.status, 0) << first.err;
        c.change(out, standin.root());
        const auto again = vorpa({"--demo_out=out/demo"});
        if (c.refused != nullptr) {
            EXPECT_EQ(again.status, 1);
            EXPECT_NE(again.err.find(std::string(": vorpa did not write ") + c.refused + ";"),
                      std::string::npos)
                << again.err;
            fs::remove(out / c.refused);
            continue;
        }
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.out, "generated demo into out/demo\n");
        EXPECT_EQ(vorpa({"--demo_out=out/demo"}).out, "up to date: demo out/demo\n");
    }
    ASSERT_EQ(vorpa({"--demo_out=out/demo"}).status, 0);
    fs::create_symlink("/dev/zero", out / "zero");
    const auto drift = vorpa({"--demo_out=out/demo", "--verify"});
    EXPECT_EQ(drift.status, 1);
    EXPECT_NE(drift.err.find("  extra:   zero\n"), std::string::npos) << drift.err;
}

// The runtime distribution's digest reads what its links point to: an archive rebuilt behind a
// link makes the output stale, and a link to a FIFO is refused, never read.
TEST_F(Generate, SeesARuntimeRebuiltBehindALink) {
    const fs::path dist = standin.root() / "dist";
    fs::create_directories(dist / "runtime/include");
    fs::create_directories(dist / "runtime/lib");
    std::ofstream(dist / "runtime/include/vorpa.h") << "header\n";
    const fs::path archive = standin.root() / "runtime-build/libvorpa_runtime.a";
    fs::create_directories(archive.parent_path());
    std::ofstream(archive, std::ios::binary) << "archive 1";
    fs::create_symlink(archive, dist / "runtime/lib/libvorpa_runtime.a");
    ASSERT_EQ(vorpa({"--demo_out=out/demo"}).out, "generated demo into out/demo\n");
    EXPECT_EQ(vorpa({"--demo_out=out/demo"}).out, "up to date: demo out/demo\n");

    std::ofstream(archive, std::ios::binary) << "archive 2";
    const auto rebuilt = vorpa({"--demo_out=out/demo"});
    EXPECT_EQ(rebuilt.status, 0) << rebuilt.err;
    EXPECT_EQ(rebuilt.out, "generated demo into out/demo\n");
    EXPECT_EQ(vorpa({"--demo_out=out/demo"}).out, "up to date: demo out/demo\n");

    ASSERT_EQ(::mkfifo((standin.root() / "fifo").c_str(), 0600), 0);
    fs::create_symlink(standin.root() / "fifo", dist / "runtime/lib/fifo");
    const auto fifo = vorpa({"--demo_out=out/demo"});
    EXPECT_EQ(fifo.status, 1);
    EXPECT_NE(fifo.err.find("cannot read " + (dist / "runtime/lib/fifo").string() +
                            ": not a regular file"),
              std::string::npos)
        << fifo.err;
}

// The trust and assurance policies decide whether the analysed program becomes output at all.
TEST_F(Generate, APolicyViolationWritesNothing) {
    const std::pair<std::string, std::string> cases[] = {
        {"project = \".\"\n[assurance]\nrequire-claims = [\"Demo.count\"]\n", "Demo.count"},
    };
    for (const auto& [configuration, named] : cases) {
        std::ofstream(root / "vorpa.toml", std::ios::binary) << configuration;
        const auto run = vorpa({"--demo_out=out/demo"});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(run.err.starts_with("error[VRP06")) << run.err;
        EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(root / "out"));
    }
}

// An operation the host implements has no Rust mapping: the Rust translation (of `generate
// --rust_out`, and of `check` even for a project without a Rust output) says how to give one,
// in the build script and in vorpa.toml.
TEST_F(Generate, AnUnmappedOperationNamesBothWaysToMapIt) {
    const std::string advice =
        "Provide a Rust mapping with Builder::rust_extern(\"demo_clock_now\", "
        "\"crate::path::to::function\"), or in vorpa.toml: [rust] rust-externs = { "
        "demo_clock_now = \"crate::path::to::function\" }";
    const std::string why = "`vorpa check` translates the program to Rust as well as to C";
    const auto generated = vorpa({"--rust_out=out/rust"});
    EXPECT_EQ(generated.status, 1);
    EXPECT_TRUE(generated.err.starts_with("error[VRP0401]")) << generated.err;
    EXPECT_NE(generated.err.find(advice), std::string::npos) << generated.err;
    EXPECT_EQ(generated.err.find(why), std::string::npos) << generated.err;

    std::ofstream(root / "vorpa.toml", std::ios::binary)
        << "project = \".\"\n[python]\nout = \"out/python\"\n";
    const auto checked = run_program(VORPA_BINARY, {"check"}, root);
    EXPECT_EQ(checked.status, 1);
    EXPECT_TRUE(checked.err.starts_with("error[VRP0401]")) << checked.err;
    EXPECT_NE(checked.err.find(advice), std::string::npos) << checked.err;
    EXPECT_NE(checked.err.find(why), std::string::npos) << checked.err;
}

// Everything the command line and vorpa.toml say of a built-in output's options is checked
// before Lake runs: option names, values, package names and versions (a version the package's
// own tool would refuse). Each mistake is the one error printed, with nothing after it.
TEST_F(Generate, OptionMistakesStopBeforeLake) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--go_out=out/go", "--go_opt=pkg=hello"},
         "the go generator has no option `pkg` (options: package)"},
        {{"--c_out=out/c", "--c_opt=embedd=true"},
         "the c generator has no option `embedd` (options: embed)"},
        {{"--c_out=out/c", "--c_opt=embed=yes"},
         "the C option `embed` is `true` or absent, not `yes`"},
        {{"--python_out=out/py", "--python_opt=packge=hello"},
         "the python generator has no option `packge` (options: package, distribution, version, "
         "embed)"},
        {{"--python_out=out/py", "--python_opt=package=Hello"},
         "`Hello` cannot name a Python package: use lowercase letters, digits and `_`, starting "
         "with a letter (option `package`)"},
        {{"--python_out=out/py", "--python_opt=version=banana"},
         "`banana` is not a version pip accepts: use a PEP 440 version such as 1.2.0 or 1.2.0rc1 "
         "(option `version`)"},
        {{"--python_out=out/py", "--python_opt=embed=host.lean", "--python_opt=version=1.0"},
         "the Python option `version` names a package of its own, and `embed` a module of the "
         "host's"},
        {{"--ts_out=out/ts", "--ts_opt=version=banana"},
         "`banana` is not a version npm accepts: use a SemVer version such as 1.2.0 or 1.2.0-rc.1 "
         "(option `version`)"},
        {{"--ts_out=out/ts", "--ts_opt=package=Hello"},
         "`Hello` cannot name an npm package (option `package`)"},
        {{"--go_out=out/go", "--go_opt=package=main"},
         "`main` cannot name a Go package: a main package builds a command, which no package can "
         "import (option `package`)"},
        {{"--python_out=out/py", "--python_opt=distribution=hello world"},
         "`hello world` cannot name a Python distribution: use ASCII letters, digits, `.`, `-` "
         "and `_`, starting and ending with a letter or digit (option `distribution`)"},
        {{"--ts_out=out/ts", "--ts_opt=package=http"},
         "`http` cannot name an npm package: it is the name of a Node.js built-in module, which "
         "an import of it gets instead (option `package`)"},
        {{"--go_out=out/go", "--go_opt=package=type"},
         "`type` cannot name a Go package: it is a Go keyword (option `package`)"},
        {{"--swift_out=out/swift", "--swift_opt=module=hello"},
         "`hello` cannot name a Swift module: use ASCII letters and digits, starting with an "
         "uppercase letter (option `module`)"},
        // Found before the Rust output is built, and in every mode.
        {{"--rust_out=out/rust", "--go_out=out/go", "--go_opt=pkg=hello"},
         "the go generator has no option `pkg` (options: package)"},
        {{"--python_out=out/py", "--python_opt=version=banana", "--verify"},
         "`banana` is not a version pip accepts: use a PEP 440 version such as 1.2.0 or 1.2.0rc1 "
         "(option `version`)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args[1]);
        const auto run = vorpa(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "error[VRP0107]: " + c.message + "\n");
        EXPECT_FALSE(lean_ran()) << standin.log();
        EXPECT_FALSE(fs::exists(root / "out"));
    }

    // The same from vorpa.toml, for plain `vorpa generate`.
    std::ofstream(root / "vorpa.toml", std::ios::binary)
        << "project = \".\"\n[ts]\nout = \"out/ts\"\noptions = { version = \"banana\" }\n";
    const auto configured = run_program(VORPA_BINARY, {"generate"}, root);
    EXPECT_EQ(configured.status, 1);
    EXPECT_EQ(configured.err,
              "error[VRP0107]: `banana` is not a version npm accepts: use a SemVer version such as "
              "1.2.0 or 1.2.0-rc.1 (option `version`)\n");
    EXPECT_FALSE(lean_ran()) << standin.log();
}

// A mistake that shows only against the program (an extern type that names no type of it) is
// found after the analysis, and printed alone too: the Lean toolchain and Bridge IR lines say
// nothing about it.
TEST_F(Generate, AConfigurationMistakeFoundLateIsPrintedAlone) {
    std::ofstream(root / "vorpa.toml", std::ios::binary)
        << "project = \".\"\n[c]\nout = \"out/c\"\n"
           "[c.extern-types.\"Nope.T\"]\npackage = \"nope.h\"\nname = \"nope_t\"\n";
    const auto run = vorpa({});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "error[VRP0107]: extern-types names the Lean type `Nope.T`, which no exported "
              "function or host extern of the program uses\n");
}

// The advice after drift is a command that writes what was verified, as printed: the outputs
// named on the command line, their options and the runtime, without `--verify`.
TEST_F(Generate, TheAdviceAfterDriftWorksAsPrinted) {
    const std::vector<std::string> outputs{"--c_out=out/my c", "--c_opt=embed=true"};
    ASSERT_EQ(vorpa(outputs).status, 0);
    std::ofstream(root / "out/my c/CMakeLists.txt", std::ios::app) << "# edited\n";
    std::vector<std::string> verify = outputs;
    verify.insert(verify.begin() + 1, "--verify");
    const auto drift = vorpa(verify);
    EXPECT_EQ(drift.status, 1);
    const std::string advice =
        "Run `vorpa generate '--c_out=out/my c' --c_opt=embed=true "
        "--runtime-dir=" +
        dist() + "` and commit what it writes.";
    ASSERT_TRUE(drift.err.ends_with(advice + "\n")) << drift.err;

    // Run in a shell as printed, with the vorpa on PATH.
    const std::string command = advice.substr(5, advice.find('`', 5) - 5);
    const std::string path =
        fs::path(VORPA_BINARY).parent_path().string() + ":" + std::getenv("PATH");
    const auto rerun = run_program("/bin/sh", {"-c", "PATH='" + path + "' " + command}, root);
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_EQ(rerun.out, "generated c into out/my c\n");
    const auto verified = vorpa(verify);
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_EQ(verified.out, "verified: c out/my c\n");
}

// A `rust-externs` mapping of vorpa.toml that no extern uses is named where it was written,
// not as a build script's call.
TEST_F(Generate, AnUnusedRustMappingIsNamedWhereItWasWritten) {
    std::ofstream(root / "vorpa.toml", std::ios::binary)
        << "project = \".\"\n[rust]\nout-dir = \"out/rust\"\nrust-externs = { "
           "demo_clock_now = \"crate::now\", demo_clock_nwo = \"crate::now\" }\n";
    const auto run = run_program(VORPA_BINARY, {"generate"}, root);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("error[VRP0405]: the mapping on line 4 of "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("vorpa.toml ([rust] rust-externs) provides `demo_clock_nwo`, but no "
                           "extern declaration reachable from the root modules uses that symbol"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("Builder::rust_extern provides"), std::string::npos) << run.err;
}

// An output named where a file lies is the user's mistake, said as such in every mode rather
// than as the error of reading a directory.
TEST_F(Generate, AnOutputThatIsAFileIsNamedAsSuch) {
    fs::create_directories(root / "out");
    std::ofstream(root / "out/afile") << "mine";
    for (const std::vector<std::string> mode : {std::vector<std::string>{},
                                                std::vector<std::string>{"--verify"}}) {
        std::vector<std::string> args{"--c_out=out/afile"};
        args.insert(args.end(), mode.begin(), mode.end());
        const auto refused = vorpa(args);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("error[VRP0107]: the output out/afile is a file, not a "
                                   "directory: name a new or empty directory, or one that vorpa "
                                   "generated, as the output"),
                  std::string::npos)
            << refused.err;
        EXPECT_EQ(platform::read_file(root / "out/afile").value_or(""), "mine");
    }
}
}  // namespace
}  // namespace vorpa::cli
