#include "platform/process.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/temp_directory.h"
#include "tests/support/scoped_env.h"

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

}  // namespace
}  // namespace vorpa::platform
