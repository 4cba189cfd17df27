// A program's start, run and end as a process sees them: statuses and what is printed.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "runtime/core/vorpa_api.h"
#include "runtime/io/init.h"
#include "tests/helpers/run_program.h"
#include "tests/helpers/scoped_env.h"

namespace vorpa::runtime {
namespace {

using test::run_program;

// The program under test, its path given at build time.
const std::string kProgramTest = VORPA_PROGRAM_TEST;
// The status the table expects for a run ended by SIGABRT.
const int kAborted = 128 + SIGABRT;

test::ProgramRun run_mode(const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {}) {
    // env -u removes both variables so the child starts from their defaults; extra assignments
    // come next, then the program and its arguments.
    std::vector<std::string> command = {"-uLEAN_ABORT_ON_PANIC", "-uLEAN_STACK_SIZE_KB"};
    command.insert(command.end(), env.begin(), env.end());
    command.push_back(kProgramTest);
    command.insert(command.end(), args.begin(), args.end());
    return run_program("/usr/bin/env", command);
}

TEST(Program, CellsAndInitialization) {
    const test::ProgramRun run = run_mode({});
    // The default mode must succeed with nothing on standard error.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

TEST(Program, ConstantsEvaluatedOnceUnderConcurrentReaders) {
    const test::ProgramRun run = run_mode({"lazy-threads"});
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST(Program, EndsOfStartUp) {
    const struct {
        const char* mode;
        int status;
        std::string err;
    } cases[] = {
        {"bad-export", 1,
         "INTERNAL PANIC: `lean_io_error_to_strin` is not an export the vorpa runtime calls\n"},
        {"failed-initializer", kAborted,
         "fatal runtime error: initialization of Lean declaration 'Foo.bar' failed: uncaught "
         "exception: boom\n"},
        {"uninitialized", 1,
         "INTERNAL PANIC: Lean declaration 'Foo.baz' was read before its initializer ran\n"},
        {"init-twice", 1, "INTERNAL PANIC: initializer of 'Foo.bar' ran twice\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const test::ProgramRun run = run_mode({c.mode});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        // No case prints anything on standard output.
        EXPECT_EQ(run.out, "");
    }
}

TEST(Program, MainStatus) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"main-exit-code", "3"}, 3, ""},
        {{"main-exit-code", "0"}, 0, ""},
        {{"main-unit"}, 0, ""},
        {{"main-error"}, 1, "uncaught exception: boom\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const test::ProgramRun run = run_mode(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(Program, MainReceivesItsArgumentsInOrder) {
    // Each argument is printed in brackets on its own line; the invalid byte 0xFF arrives as
    // U+FFFD, the bytes EF BF BD.
    const test::ProgramRun run = run_mode({"main-args", "a b", "", "caf\xC3\xA9", "bad\xFF"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "[a b]\n[]\n[caf\xC3\xA9]\n[bad\xEF\xBF\xBD]\n");
    EXPECT_EQ(run_mode({"main-args"}).out, "");
}

TEST(Program, MainRunsOnAThreadOfTheRuntimeStackSize) {
    const test::ProgramRun run = run_mode({"main-stack"}, {"LEAN_STACK_SIZE_KB=1000"});
    EXPECT_EQ(run.status, 0) << run.err;
    // 1000 KiB is 1,024,000 bytes, plus 0x20000 (131,072): 1,155,072.
    EXPECT_EQ(run.out, std::to_string(1000 * 1024 + 0x20000) + "\n");
}

TEST(ThreadStackSize, FromTheEnvironment) {
    const struct {
        const char* setting;  // null: unset
        size_t size;
    } cases[] = {
        {nullptr, 0x40000000},
        {"", 0x40000000},
        {"0", 0x40000000},
        {"3", 0x40000000},
        {"-8", 0x40000000},
        {"abc", 0x40000000},
        {"4", 4096 + 0x20000},
        {"7", 4096 + 0x20000},
        {"8 KiB", 8192 + 0x20000},
        {" \t+16", 16384 + 0x20000},
        {"\xE2\x80\x83"
         "12",
         12288 + 0x20000},       // an em space first
        {"12\xFF", 0x40000000},  // not valid UTF-8
        // Saturates at 2^63 - 1 KiB; the byte count wraps in 64 bits.
        {"99999999999999999999", 0xFFFFFFFFFFFFF000u + 0x20000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting == nullptr ? "unset" : c.setting);
        test::ScopedEnv env;
        if (c.setting == nullptr) {
            env.unset("LEAN_STACK_SIZE_KB");
        } else {
            env.set("LEAN_STACK_SIZE_KB", c.setting);
        }
        EXPECT_EQ(thread_stack_size(), c.size);
    }
}

TEST(ParseEnvInteger, SignsDigitsAndSaturation) {
    const struct {
        std::string_view text;
        int64_t value;
    } cases[] = {
        {"", 0},
        {"  ", 0},
        {"+", 0},
        {"-", 0},
        {"12abc", 12},
        {"abc", 0},
        {"-12", -12},
        {"+7", 7},
        {" 42 ", 42},
        {"--1", 0},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", INT64_MAX},
        {"-99999999999999999999", -INT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(parse_env_integer(c.text), c.value);
    }
}

TEST(Initializing, ClearedByTheEndOfInitialization) {
    // True when the test starts; a second end_initialization leaves it false.
    EXPECT_TRUE(initializing());
    vorpa_end_initialization();
    EXPECT_FALSE(initializing());
    vorpa_end_initialization();
    EXPECT_FALSE(initializing());
}

}  // namespace
}  // namespace vorpa::runtime
