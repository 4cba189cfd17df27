#include "cli/generator_plugin.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "platform/fs.h"
#include "tests/codegen/generators/request_fixture.h"
#include "tests/helpers/address_sanitizer.h"
#include "tests/helpers/scoped_env.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::cli {
namespace {

namespace fs = std::filesystem;

const fs::path kPlugins = fs::path(VORPA_SOURCE_DIR) / "tests/fixtures/plugins";

// A directory of plug-ins put first on PATH (the rest of PATH stays, for python3). The tool
// ignores SIGPIPE, as its entry point does, so a plug-in that stops reading shows as a
// write error.
class GeneratorPlugin : public ::testing::Test {
  protected:
    void SetUp() override {
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &previous_);
        const char* path = std::getenv("PATH");
        env_.set("PATH", bin_.path().string() + ":" + (path != nullptr ? path : ""));
    }
    void TearDown() override { ::sigaction(SIGPIPE, &previous_, nullptr); }

    // Installs the fixture as the plug-in of `language` and returns its path as found.
    fs::path install(const std::string& language, const std::string& fixture) {
        fs::create_symlink(kPlugins / fixture, bin_.path() / ("vorpa-gen-" + language));
        auto found = find_generator_plugin(language);
        EXPECT_TRUE(found) << found.error().text();
        return found ? *found : fs::path();
    }

    // The error text of a failed run, the plug-in's path shown as <path>.
    std::string failure(const fs::path& plugin, const codegen::GenerateRequest& request) {
        auto run = run_generator_plugin(plugin, request);
        EXPECT_FALSE(run) << plugin;
        if (run) return "";
        EXPECT_EQ(run.error().code(), error::DiagnosticCode::PluginFailed);
        std::string text = run.error().text();
        const std::string path = plugin.string();
        for (auto at = text.find(path); at != std::string::npos; at = text.find(path)) {
            text.replace(at, path.size(), "<path>");
        }
        return text;
    }

    test::TempDirectory bin_;
    test::ScopedEnv env_;
    test::RequestParts parts_;
    struct sigaction previous_{};
};

TEST_F(GeneratorPlugin, ValidResponseGivesItsFiles) {
    const fs::path plugin = install("kotlin", "valid.py");
    EXPECT_EQ(plugin, bin_.path() / "vorpa-gen-kotlin");
    auto request = parts_.request();
    request.options = {{"package", "p"}};
    const auto files = run_generator_plugin(plugin, request);
    ASSERT_TRUE(files) << files.error().text();
    EXPECT_EQ(*files, (codegen::GeneratedFiles{{"README.txt", "demo\n"},
                                               {"src/options.json", R"({"package": "p"})"}}));
}

TEST_F(GeneratorPlugin, FailedRunsNameTheirCause) {
    const std::pair<std::string, std::string> rows[] = {
        {"exit_3.sh",
         "error[VRP0504]: the generator plugin <path> failed (exit code: 3):\nline1\nline2"},
        {"killed.sh", "error[VRP0504]: the generator plugin <path> failed (signal: 9):\n"},
        {"silent.sh",
         "error[VRP0504]: the generator plugin <path> wrote a malformed response: EOF while "
         "parsing a value at line 1 column 0\n"},
        {"malformed.sh",
         "error[VRP0504]: the generator plugin <path> wrote a malformed response: unknown field "
         "`x`, expected `files` or `errors` at line 1 column 4\n  indented\r\n \uFFFD"},
        {"reports_errors.sh",
         "error[VRP0504]: the generator plugin <path> reported errors:\n  first problem\n  "
         "second problem"},
        {"no_files.sh", "error[VRP0504]: the generator plugin <path> generated no files"},
    };
    int language = 0;
    for (const auto& [fixture, text] : rows) {
        const fs::path plugin = install(fmt::format("p{}", language++), fixture);
        EXPECT_EQ(failure(plugin, parts_.request()), text) << fixture;
    }
}

// Two files that one file system would hold as one are refused, named as the plug-in wrote
// them, quoted so that a combining mark shows.
TEST_F(GeneratorPlugin, FilesThatOneFileSystemHoldsAsOneAreRefused) {
    const fs::path plugin = install("clash", "files_from_env.py");
    const std::pair<std::string, std::string> rows[] = {
        {R"({"README.md": "a", "readme.md": "b"})",
         "error[VRP0504]: the generator plugin <path> wrote \"README.md\" and \"readme.md\", whose "
         "paths differ only in letter case or Unicode normalisation, which file systems such as "
         "macOS's ignore: there they are one file"},
        {R"({"src/caf\u00e9.txt": "a", "src/cafe\u0301.txt": "b"})",
         "error[VRP0504]: the generator plugin <path> wrote \"src/cafe\\u{301}.txt\" and "
         "\"src/caf\u00e9.txt\", whose paths differ only in letter case or Unicode "
         "normalisation, which file systems such as macOS's ignore: there they are one file"},
        {R"({"./a.txt": "a", "a.txt": "b"})",
         "error[VRP0504]: the generator plugin <path> wrote \"./a.txt\" and \"a.txt\", which name "
         "one file"},
        {R"({"Lib": "a", "lib/x.h": "b"})",
         "error[VRP0504]: the generator plugin <path> wrote the file \"Lib\" and \"lib/x.h\", "
         "which needs a directory in its place"},
    };
    for (const auto& [files, text] : rows) {
        env_.set("VORPA_TEST_FILES", files);
        EXPECT_EQ(failure(plugin, parts_.request()), text) << files;
    }
    env_.set("VORPA_TEST_FILES", R"({"Src/a.h": "a", "src/b.h": "b", "c\u00e9": "c"})");
    const auto files = run_generator_plugin(plugin, parts_.request());
    ASSERT_TRUE(files) << files.error().text();
    EXPECT_EQ(files->size(), 3u);
}

// A request that fits into the pipe may or may not be taken before the plug-in exits; one
// of 1 MiB cannot be.
TEST_F(GeneratorPlugin, RequestLeftUnreadIsReportedBeforeTheResponse) {
    const fs::path plugin = install("lazy", "ignores_input.sh");
    parts_.program_files["big.c"] = std::string(1 << 20, 'x');
    EXPECT_EQ(failure(plugin, parts_.request()),
              "error[VRP0504]: the generator plugin <path> did not read its request: Broken "
              "pipe (os error 32)");
}

// Large enough to fill both pipes many times over; smaller under the sanitizers, which slow
// the reading of the response. The benchmark runs 100 MB.
#if defined(VORPA_UNDER_ADDRESS_SANITIZER)
constexpr std::size_t kLargeResponseMb = 30;
#else
constexpr std::size_t kLargeResponseMb = 100;
#endif

TEST_F(GeneratorPlugin, LargeInterleavedOutputsComplete) {
    const fs::path plugin = install("big", "big_output.py");
    env_.set("VORPA_TEST_STDOUT_MB", std::to_string(kLargeResponseMb))
        .set("VORPA_TEST_STDERR_MB", "10");
    parts_.program_files["big.c"] = std::string(1 << 20, 'x');
    const auto files = run_generator_plugin(plugin, parts_.request());
    ASSERT_TRUE(files) << files.error().text().substr(0, 500);
    ASSERT_EQ(files->size(), 1u);
    EXPECT_EQ(files->at("big.txt").size(), kLargeResponseMb << 20);
}

// A plug-in that has ended is not waited for because a process it left running holds its
// streams open; its response counts.
TEST_F(GeneratorPlugin, AProcessLeftBehindDoesNotKeepTheRunWaiting) {
    const fs::path plugin = install("leaver", "leaves_a_writer.sh");
    const fs::path pid_file = bin_.path() / "background.pid";
    env_.set("VORPA_TEST_PID_FILE", pid_file.string());
    const auto start = std::chrono::steady_clock::now();
    const auto files = run_generator_plugin(plugin, parts_.request());
    const auto waited = std::chrono::steady_clock::now() - start;
    if (const auto pid = platform::read_file(pid_file)) ::kill(std::stoi(*pid), SIGKILL);
    ASSERT_TRUE(files) << files.error().text();
    EXPECT_EQ(*files, (codegen::GeneratedFiles{{"a.txt", "a"}}));
    EXPECT_LT(waited, std::chrono::seconds(30));
}

// Endless output on either stream ends at the cap with a message that says so, not with the
// machine's memory.
TEST_F(GeneratorPlugin, EndlessOutputEndsAtTheCap) {
    const fs::path plugin = install("endless", "endless.sh");
    const std::pair<const char*, const char*> rows[] = {
        {"1",
         "error[VRP0504]: the generator plugin <path> wrote more than 1 MiB on its standard "
         "output"},
        {"2",
         "error[VRP0504]: the generator plugin <path> wrote more than 1 MiB on its standard "
         "error"},
    };
    for (const auto& [stream, text] : rows) {
        env_.set("VORPA_TEST_STREAM", stream);
        auto run = detail::run_generator_plugin(plugin, parts_.request(), std::size_t{1} << 20);
        ASSERT_FALSE(run);
        std::string shown = run.error().text();
        shown.replace(shown.find(plugin.string()), plugin.string().size(), "<path>");
        EXPECT_EQ(shown, text);
    }
    // The tool's own cap holds a response far below the memory of a small machine.
    env_.set("VORPA_TEST_STREAM", "1");
    auto run = run_generator_plugin(plugin, parts_.request());
    ASSERT_FALSE(run);
    EXPECT_NE(run.error().text().find("wrote more than 256 MiB on its standard output"),
              std::string::npos)
        << run.error().text();
}

TEST_F(GeneratorPlugin, CannotStartANonExecutableFile) {
    bin_.write("vorpa-gen-plain", "not a program");
    const auto found = find_generator_plugin("plain");
    ASSERT_TRUE(found);
    EXPECT_EQ(failure(*found, parts_.request()),
              "error[VRP0504]: cannot run the generator plugin <path>: Permission denied (os "
              "error 13)");
}

// Messages show the plug-in's path as text, whatever bytes it holds.
TEST_F(GeneratorPlugin, PathsThatAreNotUtf8ShowReplacementCharacters) {
    const fs::path odd = bin_.path() / "odd\xff";
    fs::create_directory(odd);
    fs::create_symlink(kPlugins / "no_files.sh", odd / "vorpa-gen-odd");
    env_.set("PATH", odd.string() + ":" + std::getenv("PATH"));
    const auto found = find_generator_plugin("odd");
    ASSERT_TRUE(found) << found.error().text();
    const auto run = run_generator_plugin(*found, parts_.request());
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().text(), "error[VRP0504]: the generator plugin " + bin_.path().string() +
                                      "/odd\uFFFD/vorpa-gen-odd generated no files");
}

// Every text of a request is UTF-8 when it comes from the configuration and the worker; one
// that is not stops the run before the plug-in starts.
TEST_F(GeneratorPlugin, RequestThatCannotBeWrittenIsRefused) {
    const fs::path plugin = install("valid", "valid.py");
    auto request = parts_.request();
    request.options = {{"package", "\xff"}};
    EXPECT_EQ(failure(plugin, request),
              "error[VRP0504]: cannot write the request for the generator plugin <path>: text "
              "contains invalid UTF-8 characters");
}

TEST_F(GeneratorPlugin, SearchFollowsPathEntriesInOrder) {
    test::TempDirectory first;
    test::TempDirectory second;
    fs::create_directory(first.path() / "vorpa-gen-x");  // a directory is passed over
    fs::create_symlink(kPlugins / "valid.py", second.path() / "vorpa-gen-x");
    fs::create_symlink(kPlugins / "exit_3.sh", bin_.path() / "vorpa-gen-x");
    env_.set("PATH", first.path().string() + ":" + second.path().string() + ":" +
                         bin_.path().string() + ":" + std::getenv("PATH"));
    EXPECT_EQ(find_generator_plugin("x").value(), second.path() / "vorpa-gen-x");

    // An empty entry is the current directory: the bare file name, started from there and
    // never searched for again.
    const test::CurrentDirectory here(bin_.path());
    env_.set("PATH", std::string(":") + std::getenv("PATH"));
    const auto found = find_generator_plugin("x");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, fs::path("vorpa-gen-x"));
    EXPECT_EQ(failure(*found, parts_.request()),
              "error[VRP0504]: the generator plugin <path> failed (exit code: 3):\nline1\nline2");
}

TEST_F(GeneratorPlugin, MissingOrUnsafeNamesAreRefused) {
    const std::pair<std::string, std::string> rows[] = {
        {"x",
         "error[VRP0504]: no generator for `x`: it is not built in (rust, c, go, python, swift, "
         "ts) and no `vorpa-gen-x` is on PATH"},
        {"../evil",
         "error[VRP0504]: `../evil` cannot name a generator: use lowercase letters, digits and "
         "`-`, starting with a letter"},
        {"Kotlin",
         "error[VRP0504]: `Kotlin` cannot name a generator: use lowercase letters, digits and "
         "`-`, starting with a letter"},
    };
    fs::create_symlink(kPlugins / "valid.py", bin_.path().parent_path() / "vorpa-gen-evil");
    for (const auto& [language, text] : rows) {
        const auto found = find_generator_plugin(language);
        ASSERT_FALSE(found) << language;
        EXPECT_EQ(found.error().text(), text);
    }
    fs::remove(bin_.path().parent_path() / "vorpa-gen-evil");
}

}  // namespace
}  // namespace vorpa::cli
