#include "platform/process.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/thread.h"
#include "tests/helpers/process_watch.h"
#include "tests/helpers/scoped_env.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::platform {
namespace {

Command child(std::vector<std::string> args) {
    Command command(PROCESS_TEST_CHILD);
    command.args(std::move(args));
    return command;
}

ProcessOutput run_ok(const Command& command) {
    auto ran = run(command);
    EXPECT_TRUE(ran.has_value()) << ran.error().message();
    return ran ? *std::move(ran) : ProcessOutput{ExitStatus(-1), {}, {}, {}};
}

TEST(Process, DrainsBothPipesAtOnce) {
    // 10 MB on each stream in alternating blocks: reading one stream to its end before the
    // other would leave the child blocked on a full pipe for ever.
    constexpr std::size_t kSize = 10 * 1000 * 1000;
    const ProcessOutput done = run_ok(child({"interleave", std::to_string(kSize)}));
    EXPECT_TRUE(done.status.success());
    EXPECT_EQ(done.out.size(), kSize);
    EXPECT_EQ(done.err.size(), kSize);
    EXPECT_EQ(done.out.find_first_not_of('o'), std::string::npos);
    EXPECT_EQ(done.err.find_first_not_of('e'), std::string::npos);
}

TEST(Process, ExitStatusTexts) {
    struct Case {
        std::vector<std::string> args;
        std::string text;
        bool success;
    };
    const Case cases[] = {
        {{"exit", "0"}, "exit code: 0", true},
        {{"exit", "3"}, "exit code: 3", false},
        {{"exit", "255"}, "exit code: 255", false},
        {{"kill-self"}, "signal: 9", false},
    };
    for (const Case& c : cases) {
        const ProcessOutput done = run_ok(child(c.args));
        EXPECT_EQ(done.status.text(), c.text);
        EXPECT_EQ(done.status.success(), c.success) << c.text;
    }
    const ProcessOutput killed = run_ok(child({"kill-self"}));
    EXPECT_EQ(killed.status.signal(), SIGKILL);
    EXPECT_FALSE(killed.status.code().has_value());
}

TEST(Process, ArgumentsReachTheChildVerbatim) {
    // No shell sees them: quotes, variables, globs and empty arguments arrive unchanged.
    const std::vector<std::string> args = {"a b", "\"q\"", "$HOME", "*", "", "x;y|z", "é"};
    std::vector<std::string> with_mode{"args"};
    with_mode.insert(with_mode.end(), args.begin(), args.end());
    std::string expected;
    for (const std::string& a : args)
        expected += a + "\n";
    EXPECT_EQ(run_ok(child(with_mode)).out, expected);
}

TEST(Process, EnvironmentEditsApplyInOrder) {
    test::ScopedEnv env;
    env.set("VORPA_PROCESS_TEST", "inherited");
    EXPECT_EQ(run_ok(child({"env", "VORPA_PROCESS_TEST"})).out, "inherited");
    EXPECT_EQ(run_ok(child({"env", "VORPA_PROCESS_TEST"}).env("VORPA_PROCESS_TEST", "set")).out,
              "set");
    EXPECT_EQ(run_ok(child({"env", "VORPA_PROCESS_TEST"}).env_remove("VORPA_PROCESS_TEST")).out,
              "<unset>");
    EXPECT_EQ(run_ok(child({"env", "VORPA_PROCESS_TEST"})
                         .env_remove("VORPA_PROCESS_TEST")
                         .env("VORPA_PROCESS_TEST", "again"))
                  .out,
              "again");
    EXPECT_EQ(run_ok(child({"env", "VORPA_PROCESS_TEST"}).env_clear()).out, "<unset>");
    EXPECT_EQ(run_ok(child({"env", "OTHER"}).env_clear().env("OTHER", "only")).out, "only");
}

TEST(Process, WorkingDirectory) {
    const test::TempDirectory dir;
    EXPECT_EQ(run_ok(child({"cwd"}).current_dir(dir.path())).out, dir.path().string());
}

TEST(Process, StandardInput) {
    // Large input is written while the output is drained: the child echoes as it reads.
    std::string input(3 * 1000 * 1000, 'x');
    input += "end";
    EXPECT_EQ(run_ok(child({"cat"}).stdin_bytes(input)).out, input);
    // By default the child reads an empty input.
    EXPECT_EQ(run_ok(child({"cat"})).out, "");
}

TEST(Process, ChildThatDoesNotReadItsInput) {
    // The tool ignores SIGPIPE, as its entry point does; then a reader that went away shows
    // up as EPIPE instead of ending the tool.
    struct sigaction ignore = {}, previous;
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    const ProcessOutput done =
        run_ok(child({"exit", "0"}).stdin_bytes(std::string(4 * 1000 * 1000, 'x')));
    ::sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_TRUE(done.status.success());
    EXPECT_EQ(done.input_error, std::error_code(EPIPE, std::system_category()));
}

TEST(Process, ChildrenGetTheDefaultSigpipe) {
    struct sigaction ignore = {}, previous;
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    const ProcessOutput done = run_ok(child({"sigpipe"}));
    ::sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_EQ(done.out, "default");
}

TEST(Process, DiscardedStreams) {
    const ProcessOutput done =
        run_ok(child({"interleave", "1000"}).stdout_to(Stream::Null).stderr_to(Stream::Null));
    EXPECT_TRUE(done.status.success());
    EXPECT_EQ(done.out, "");
    EXPECT_EQ(done.err, "");
}

TEST(Process, ProgramsAreFoundOnTheChildsPath) {
    const test::TempDirectory dir;
    const std::filesystem::path copy = dir.path() / "vorpa-found-child";
    std::filesystem::copy_file(PROCESS_TEST_CHILD, copy);
    Command command("vorpa-found-child");
    command.arg("exit").arg("7").env("PATH", "/nonexistent::" + dir.path().string());
    EXPECT_EQ(run_ok(command).status.code(), 7);

    // A name that is not on PATH, or a file there that may not be run, is not started.
    ::chmod(copy.c_str(), 0644);
    EXPECT_EQ(run(command).error(), std::error_code(EACCES, std::system_category()));
    Command missing("vorpa-no-such-program");
    missing.env("PATH", dir.path().string());
    EXPECT_EQ(run(missing).error(), std::error_code(ENOENT, std::system_category()));
}

TEST(Process, StartFailuresAreErrorsNotChildren) {
    const auto enoent = std::error_code(ENOENT, std::system_category());
    const auto einval = std::error_code(EINVAL, std::system_category());
    const test::TempDirectory dir;
    const std::filesystem::path script = dir.write("not-executable", "#!/bin/sh\n");
    ::chmod(script.c_str(), 0644);

    EXPECT_EQ(run(Command(dir.path() / "missing")).error(), enoent);
    EXPECT_EQ(run(child({"cwd"}).current_dir(dir.path() / "missing")).error(), enoent);
    EXPECT_EQ(run(Command(script)).error(), std::error_code(EACCES, std::system_category()));
    EXPECT_EQ(run(child({std::string("a\0b", 3)})).error(), einval);
    EXPECT_EQ(run(child({"cwd"}).env("A=B", "c")).error(), einval);
    EXPECT_EQ(run(child({"cwd"}).env("", "c")).error(), einval);
}

using Clock = std::chrono::steady_clock;

TEST(ContainedProcess, LeadsItsOwnGroupUnderItsLimits) {
    EXPECT_EQ(run_ok(child({"group"})).out, "member");
    EXPECT_EQ(run_ok(child({"group"}).contained()).out, "leader");

    const GroupLimits limits{.cpu_seconds = 600, .memory_bytes = std::uint64_t{4} << 30};
    // The CPU limit's hard value is a second later: a process that survives SIGXCPU is killed.
    EXPECT_EQ(run_ok(child({"limit", "cpu"}).contained(limits)).out, "600 601");
    EXPECT_EQ(run_ok(child({"limit", "as"}).contained(limits)).out, "4294967296 4294967296");
    EXPECT_EQ(run_ok(child({"limit", "core"}).contained(limits)).out, "0 0");
    // Unset limits stay as the tool has them.
    EXPECT_EQ(run_ok(child({"limit", "as"}).contained()).out, run_ok(child({"limit", "as"})).out);
}

TEST(ContainedProcess, MemoryLimitRefusesAllocations) {
    const std::string size = std::to_string(std::uint64_t{1} << 30);
    EXPECT_EQ(run_ok(child({"allocate", size})).out, "allocated");
    const GroupLimits limits{.memory_bytes = std::uint64_t{256} << 20};
    EXPECT_EQ(run_ok(child({"allocate", size}).contained(limits)).out, "refused");
}

TEST(ContainedProcess, CpuLimitEndsASpinningChild) {
    const ProcessOutput done = run_ok(child({"spin"}).contained(GroupLimits{.cpu_seconds = 1}));
    EXPECT_EQ(done.status.signal(), SIGXCPU);
    // The kernel enforces the limit on its own tick-sampled account, which on a loaded
    // machine can run ahead of the time that wait4 reports: only ask that it really spun.
    EXPECT_GE(done.cpu_time, std::chrono::milliseconds(500));
    EXPECT_FALSE(done.timed_out);
}

TEST(ContainedProcess, GroupEndsWithTheChild) {
    // The sleeper holds the child's output streams; without the group's end the wait would
    // last as long as the sleeper.
    const auto start = Clock::now();
    const ProcessOutput done = run_ok(child({"grandchild"}).contained());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
    EXPECT_TRUE(done.status.success());
    const pid_t sleeper = std::stoi(done.out);
    EXPECT_TRUE(test::ends_soon(sleeper));
}

TEST(ContainedProcess, DeadlineKillsTheGroup) {
    const auto start = Clock::now();
    auto spawned = Child::spawn(child({"grandchild", "600"}).contained());
    ASSERT_TRUE(spawned) << spawned.error().message();
    const auto done = spawned->wait_with_output(start + std::chrono::milliseconds(200));
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_TRUE(done->timed_out);
    EXPECT_EQ(done->status.signal(), SIGKILL);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
    EXPECT_TRUE(test::ends_soon(std::stoi(done->out)));

    // A child that ends before its deadline has not timed out.
    auto quick = Child::spawn(child({"exit", "3"}));
    ASSERT_TRUE(quick);
    const auto finished = quick->wait_with_output(Clock::now() + std::chrono::seconds(600));
    ASSERT_TRUE(finished);
    EXPECT_FALSE(finished->timed_out);
    EXPECT_EQ(finished->status.code(), 3);
}

TEST(ContainedProcess, DroppingTheChildKillsTheGroup) {
    const test::TempDirectory dir;
    const std::filesystem::path pid_file = dir.path() / "sleeper";
    pid_t sleeper = 0;
    {
        auto spawned = Child::spawn(child({"grandchild", "600", pid_file.string()}).contained());
        ASSERT_TRUE(spawned);
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(pid_file) && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(pid_file);
        ASSERT_TRUE(in >> sleeper);
    }
    EXPECT_TRUE(test::ends_soon(sleeper));
}

TEST(ContainedProcess, EndsWhenTheThreadThatStartedItEnds) {
    // The parent-death signal: a child left behind by a thread that ended is killed.
    auto spawned = run_on_thread("starter", 1 << 20, [] {
        return Child::spawn(child({"sleep", "600"}).contained());
    });
    ASSERT_TRUE(spawned && *spawned);
    const auto start = Clock::now();
    const auto done = (*spawned)->wait_with_output();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status.signal(), SIGKILL);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
}

}  // namespace
}  // namespace vorpa::platform
