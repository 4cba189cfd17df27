// Child processes with real programs (sh, cat, sleep, env): arguments, environments, working
// directories, pipes, waiting and killing; and the process-wide state beside them.

#include "runtime/io/process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/io/file_handle.h"
#include "runtime/io/io_result.h"
#include "runtime/values/array.h"
#include "tests/helpers/scoped_env.h"
#include "tests/helpers/temp_directory.h"
#include "tests/runtime/io/io_test_support.h"

namespace vorpa::runtime {
namespace {

using test::bytes_of;
using test::expect_ok;
using test::ExportCall;
using test::failure_call;
using test::ok_value;
using test::text;
using test::text_of;

// The same codes read as piped, inherit and null by read_spawn_args.
constexpr uint8_t kPiped = 0, kInherit = 1, kNull = 2;

// Defaults inherit all three streams and the parent's environment, with no working directory and
// no environment entries.
struct Spawn {
    explicit Spawn(std::string program_text, std::vector<std::string> arguments = {})
        : program(std::move(program_text)), args(std::move(arguments)) {}

    std::string program;
    std::vector<std::string> args;
    uint8_t stdio[3] = {kInherit, kInherit, kInherit};
    std::optional<std::string> cwd;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    bool inherit_env = true;

    // IO.Process.SpawnArgs as the compiled program lays it out.
    vorpa_obj object() const {
        vorpa_obj config = vorpa_alloc_ctor(0, 0, 3);
        for (int i = 0; i < 3; ++i)
            vorpa_ctor_set_uint8(config, i, stdio[i]);
        std::vector<vorpa_obj> arg_values;
        for (const std::string& arg : args)
            arg_values.push_back(text(arg));
        vorpa_obj dir = vorpa_box(0);
        // The working directory is an Option: vorpa_box(0) for none, a tag-1 constructor for some.
        if (cwd) {
            dir = vorpa_alloc_ctor(1, 1, 0);
            vorpa_ctor_set(dir, 0, text(*cwd));
        }
        std::vector<vorpa_obj> pairs;
        for (const auto& [name, value] : env) {
            vorpa_obj pair = vorpa_alloc_ctor(0, 2, 0);
            vorpa_ctor_set(pair, 0, text(name));
            // A none value asks for the variable to be removed in the child.
            vorpa_obj option = vorpa_box(0);
            if (value) {
                option = vorpa_alloc_ctor(1, 1, 0);
                vorpa_ctor_set(option, 0, text(*value));
            }
            vorpa_ctor_set(pair, 1, option);
            pairs.push_back(pair);
        }
        vorpa_obj spawn = vorpa_alloc_ctor(0, 5, 2);
        vorpa_ctor_set(spawn, 0, config);
        vorpa_ctor_set(spawn, 1, text(program));
        vorpa_ctor_set(spawn, 2, array_from_vector(std::move(arg_values)));
        vorpa_ctor_set(spawn, 3, dir);
        vorpa_ctor_set(spawn, 4, array_from_vector(std::move(pairs)));
        // The first flag byte is inherit_env; the second is always 0 here.
        vorpa_ctor_set_uint8(spawn, 5 * sizeof(vorpa_obj), inherit_env ? 1 : 0);
        vorpa_ctor_set_uint8(spawn, 5 * sizeof(vorpa_obj) + 1, 0);
        return spawn;
    }

    // The fresh object is handed to spawn, and the child is taken out of the ok result.
    vorpa_obj start() const { return ok_value(vorpa_lean_io_process_spawn(object())); }
};

// Everything a readable handle (borrowed) gives until the end of its input.
std::string read_all(vorpa_obj handle) {
    // SIZE_MAX as the byte count makes the read run until the end of the input.
    vorpa_obj bytes = ok_value(vorpa_lean_io_prim_handle_read(handle, SIZE_MAX));
    std::string all = bytes_of(bytes);
    vorpa_dec(bytes);
    return all;
}

uint32_t wait_for(vorpa_obj child) {
    // The child is borrowed; the code comes back as a boxed uint32.
    vorpa_obj code = ok_value(vorpa_lean_io_process_child_wait(vorpa_box(0), child));
    return vorpa_unbox_uint32(code);
}

// The standard output of a child that pipes it, and its exit code; the child is released.
std::pair<std::string, uint32_t> output_and_code(vorpa_obj child) {
    // Field 1 is the stdout handle; it is read to its end before waiting, so the child is not left
    // blocked on a full pipe.
    std::string out = read_all(vorpa_ctor_get(child, 1));
    const uint32_t code = wait_for(child);
    vorpa_dec(child);
    return {out, code};
}

class Processes : public testing::Test {
  protected:
    void SetUp() override { test::register_stub_exports(); }
};

TEST_F(Processes, ArgumentsReachTheChildUnquoted) {
    // sh gets each argument as $1 and printf %s prints it unchanged; quotes, backslashes, an empty
    // string and $HOME must come back exactly.
    const std::vector<std::string> tricky = {"a\"b\\", "\\", "\"", "two words", "", "$HOME"};
    for (const std::string& arg : tricky) {
        Spawn spawn("/bin/sh", {"-c", "printf %s \"$1\"", "sh", arg});
        spawn.stdio[1] = kPiped;
        EXPECT_EQ(output_and_code(spawn.start()), std::make_pair(arg, 0u)) << arg;
    }
}

TEST_F(Processes, AProgramWithoutADirectoryIsSearchedOnThePath) {
    // A bare name is found on the path, and the child's exit 3 becomes its code.
    Spawn spawn("sh", {"-c", "echo found; exit 3"});
    spawn.stdio[1] = kPiped;
    EXPECT_EQ(output_and_code(spawn.start()), std::make_pair(std::string("found\n"), 3u));
}

TEST_F(Processes, InheritedStreamsLeaveTheFieldsUnit) {
    vorpa_obj child = Spawn("true").start();
    // Fields 0 to 2 are the three streams; inherited ones are unit.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(vorpa_ctor_get(child, i), vorpa_box(0));
    EXPECT_EQ(wait_for(child), 0u);
    vorpa_dec(child);
}

TEST_F(Processes, InputGoesThroughAPipeUntilTheHandleIsDropped) {
    Spawn spawn("cat");
    spawn.stdio[0] = kPiped;
    spawn.stdio[1] = kPiped;
    spawn.stdio[2] = kNull;
    vorpa_obj child = spawn.start();
    // stderr goes to null, so field 2 is unit.
    EXPECT_EQ(vorpa_ctor_get(child, 2), vorpa_box(0));
    // take_stdin answers a pair: the input handle and the child with its stdin field cleared; both
    // get references before the pair is released.
    vorpa_obj pair = ok_value(vorpa_lean_io_process_child_take_stdin(vorpa_box(0), child));
    vorpa_obj input = vorpa_ctor_get(pair, 0);
    vorpa_obj rest = vorpa_ctor_get(pair, 1);
    vorpa_inc(input);
    vorpa_inc(rest);
    vorpa_dec(pair);
    EXPECT_EQ(vorpa_ctor_get(rest, 0), vorpa_box(0));
    vorpa_obj line = test::byte_array("to cat\n");
    expect_ok(vorpa_lean_io_prim_handle_write(input, line));
    vorpa_dec(line);
    vorpa_dec(input);  // flushes, then closes: cat sees the end of its input
    // rest still holds the piped stdout that output_and_code reads.
    EXPECT_EQ(output_and_code(rest), std::make_pair(std::string("to cat\n"), 0u));
}

TEST_F(Processes, TakingInputThatIsNotPipedGivesUnit) {
    vorpa_obj child = Spawn("true").start();
    vorpa_obj pair = ok_value(vorpa_lean_io_process_child_take_stdin(vorpa_box(0), child));
    EXPECT_EQ(vorpa_ctor_get(pair, 0), vorpa_box(0));
    // The child in field 1 is borrowed by wait_for and released with the pair.
    EXPECT_EQ(wait_for(vorpa_ctor_get(pair, 1)), 0u);
    vorpa_dec(pair);
}

TEST_F(Processes, EnvironmentEntriesSetAndRemoveVariables) {
    test::ScopedEnv env;
    // VORPA_REMOVED is set in the parent so that its absence in the child shows the none entry
    // removed it.
    env.set("VORPA_INHERITED", "parent").set("VORPA_REMOVED", "gone");
    Spawn spawn("env", {});
    spawn.stdio[1] = kPiped;
    spawn.env = {{"VORPA_SET", "child"}, {"VORPA_REMOVED", std::nullopt}};
    const std::string inherited = output_and_code(spawn.start()).first;
    EXPECT_NE(inherited.find("VORPA_INHERITED=parent\n"), std::string::npos);
    EXPECT_NE(inherited.find("VORPA_SET=child\n"), std::string::npos);
    EXPECT_EQ(inherited.find("VORPA_REMOVED"), std::string::npos);

    // An absolute path and no inherited environment: env prints exactly the one set entry, and
    // removing the unset VORPA_REMOVED does not fail.
    spawn.program = "/usr/bin/env";
    spawn.inherit_env = false;
    EXPECT_EQ(output_and_code(spawn.start()), std::make_pair(std::string("VORPA_SET=child\n"), 0u));
}

TEST_F(Processes, TheChildStartsInTheGivenDirectory) {
    test::TempDirectory dir;
    Spawn spawn("/bin/sh", {"-c", "pwd"});
    spawn.stdio[1] = kPiped;
    spawn.cwd = dir.path().string();
    // pwd prints the given directory followed by a newline.
    EXPECT_EQ(output_and_code(spawn.start()).first, dir.path().string() + "\n");
}

TEST_F(Processes, KillGetsThroughWhileAnotherThreadWaits) {
    vorpa_obj child = Spawn("sleep", {"30"}).start();
    // The child is shared with the waiter thread.
    vorpa_mark_mt(child);
    // try_wait answers none, vorpa_box(0), while the child runs.
    EXPECT_EQ(ok_value(vorpa_lean_io_process_child_try_wait(vorpa_box(0), child)), vorpa_box(0));
    std::atomic<uint32_t> waited{0};
    std::thread waiter([&] { waited = wait_for(child); });
    // 100 ms lets the waiter start blocking before the kill.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    expect_ok(vorpa_lean_io_process_child_kill(vorpa_box(0), child));
    // A kill held up by the waiter would take the child's whole 30 s; a busy machine may
    // still take a few seconds to schedule the two threads.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The waiter still runs: no early return before it is joined.
    vorpa_obj code = ok_value(vorpa_lean_io_process_child_try_wait(vorpa_box(0), child));
    // Tag 1 is some exit code.
    EXPECT_EQ(vorpa_ptr_tag(code), 1u);
    if (vorpa_ptr_tag(code) == 1) {
        EXPECT_EQ(vorpa_unbox_uint32(vorpa_ctor_get(code, 0)), 137u);
    }
    vorpa_dec(code);
    waiter.join();
    // The waiter also sees 137, 128 + SIGKILL.
    EXPECT_EQ(waited.load(), 137u);
    // Killing a child that has ended succeeds, and so does waiting again.
    expect_ok(vorpa_lean_io_process_child_kill(vorpa_box(0), child));
    EXPECT_EQ(wait_for(child), 137u);
    vorpa_dec(child);
}

TEST_F(Processes, AKilledChildHasEndedWhenKillReturns) {
    vorpa_obj child = Spawn("sleep", {"30"}).start();
    // try_wait right after kill already answers some, so kill returns only once the child has
    // ended.
    expect_ok(vorpa_lean_io_process_child_kill(vorpa_box(0), child));
    vorpa_obj code = ok_value(vorpa_lean_io_process_child_try_wait(vorpa_box(0), child));
    ASSERT_EQ(vorpa_ptr_tag(code), 1u);
    EXPECT_EQ(vorpa_unbox_uint32(vorpa_ctor_get(code, 0)), 137u);
    vorpa_dec(code);
    vorpa_dec(child);
}

TEST_F(Processes, KillingAnEndedChildThatWasNotReapedSucceeds) {
    vorpa_obj child = Spawn("true").start();
    siginfo_t info;
    // One extra reference, since child_pid consumes its argument.
    vorpa_inc(child);  // for child_pid, which consumes it
    const auto pid = static_cast<id_t>(vorpa_lean_io_process_child_pid(vorpa_box(0), child));
    // WNOWAIT waits for the exit but leaves the child unreaped, so kill meets a child that has
    // ended; wait_for then answers true's own 0, not 137.
    ASSERT_EQ(::waitid(P_PID, pid, &info, WEXITED | WNOWAIT), 0);
    expect_ok(vorpa_lean_io_process_child_kill(vorpa_box(0), child));
    EXPECT_EQ(wait_for(child), 0u);
    vorpa_dec(child);
}

TEST_F(Processes, AMissingProgramIsAnOtherError) {
    test::stub_export_calls().clear();
    // A missing program fails as other_error with errno ENOENT and its strerror text.
    EXPECT_EQ(
        failure_call(
            vorpa_lean_io_process_spawn(Spawn("/nonexistent/vorpa-no-such-program").object())),
        (ExportCall{"lean_mk_io_error_other_error", ENOENT, std::strerror(ENOENT), std::nullopt}));
}

TEST(ExitCodes, SignalsCountFrom128) {
    // The status is laid out as wait(2) reports it: an exit code in bits 8 to 15 (42 << 8 gives
    // 42), a signal in the low bits giving 128 + signal (9 gives 137, 15 gives 143).
    EXPECT_EQ(exit_code_of_status(0), 0u);
    EXPECT_EQ(exit_code_of_status(42 << 8), 42u);
    EXPECT_EQ(exit_code_of_status(SIGKILL), 137u);
    EXPECT_EQ(exit_code_of_status(SIGTERM), 143u);
}

TEST_F(Processes, TheWorkingDirectoryChangesUpToTheFirstNul) {
    test::TempDirectory dir;
    const test::CurrentDirectory restore(dir.path());
    std::filesystem::create_directory(dir.path() / "dir");
    // Five bytes, "dir", a NUL and "x"; only "dir" is used.
    vorpa_obj path = text(std::string("dir\0x", 5));
    expect_ok(vorpa_lean_io_process_set_current_dir(path));
    vorpa_dec(path);
    vorpa_obj now = ok_value(vorpa_lean_io_process_get_current_dir());
    EXPECT_EQ(text_of(now), (dir.path() / "dir").string());
    vorpa_dec(now);

    test::stub_export_calls().clear();
    path = text("missing");
    // A missing directory fails as a user error whose message is the errno number as decimal text,
    // unlike the strerror text a failed spawn gives.
    EXPECT_EQ(
        failure_call(vorpa_lean_io_process_set_current_dir(path)),
        (ExportCall{"lean_mk_io_user_error", std::nullopt, std::to_string(ENOENT), std::nullopt}));
    vorpa_dec(path);
}

TEST_F(Processes, TheMonotonicClockNeverGoesBack) {
    uint64_t last = 0;
    for (int i = 0; i < 1000; ++i) {
        // 1000 readings of the nanosecond clock, none below the one before.
        vorpa_obj now = ok_value(vorpa_lean_io_mono_nanos_now());
        const uint64_t value = vorpa_unbox(now);
        EXPECT_GE(value, last);
        last = value;
    }
    vorpa_obj ms = ok_value(vorpa_lean_io_mono_ms_now());
    // The millisecond reading is taken after the last nanosecond one; only an upper bound is
    // checked, with a second of slack.
    EXPECT_LE(vorpa_unbox(ms), last / 1'000'000 + 1000);
    EXPECT_EQ(vorpa_lean_io_process_get_pid(), static_cast<uint32_t>(::getpid()));
}

TEST_F(Processes, GetenvAnswersAnOption) {
    test::ScopedEnv env;
    env.set("VORPA_GETENV", "value").unset("VORPA_UNSET");
    // A name with an embedded NUL or containing '=' answers none, even though its leading part
    // names a variable that is set.
    for (const auto& [name, expected] :
         std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"VORPA_GETENV", "value"},
             {"VORPA_UNSET", std::nullopt},
             {std::string("VORPA_GETENV\0x", 14), std::nullopt},
             {"VORPA_GETENV=value", std::nullopt}}) {
        vorpa_obj key = text(name);
        vorpa_obj got = ok_value(vorpa_lean_io_getenv(key));
        vorpa_dec(key);
        if (expected) {
            ASSERT_EQ(vorpa_ptr_tag(got), 1u) << name;
            EXPECT_EQ(text_of(vorpa_ctor_get(got, 0)), *expected);
        } else {
            EXPECT_EQ(got, vorpa_box(0)) << name;
        }
        vorpa_dec(got);
    }
}

}  // namespace
}  // namespace vorpa::runtime
