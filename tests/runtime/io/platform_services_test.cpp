// Reading a Lean spawn request, and the calling thread's id.

#include "runtime/io/platform_services.h"

#include <gtest/gtest.h>

#include <thread>

#include "runtime/values/array.h"
#include "runtime/values/string.h"
#include "tests/runtime/io/io_test_support.h"

namespace vorpa::runtime {
namespace {

using vorpa::test::string_of;

// Option.some: tag 1 and one field; none is vorpa_box(0), as passed for cwd below.
vorpa_obj some(vorpa_obj value) {
    vorpa_obj option = vorpa_alloc_ctor(1, 1, 0);
    vorpa_ctor_set(option, 0, value);
    return option;
}

// A pair: tag 0 and two fields.
vorpa_obj pair(vorpa_obj first, vorpa_obj second) {
    vorpa_obj p = vorpa_alloc_ctor(0, 2, 0);
    vorpa_ctor_set(p, 0, first);
    vorpa_ctor_set(p, 1, second);
    return p;
}

// Spawn arguments as the Lean compiler lays them out: five objects, then two flag bytes.
vorpa_obj spawn_args(uint8_t in, uint8_t out, uint8_t err, std::vector<vorpa_obj> args,
                     vorpa_obj cwd, std::vector<vorpa_obj> env, bool flag0, bool flag1) {
    // No object fields, three scalar bytes: the modes of stdin, stdout and stderr in that order.
    vorpa_obj stdio = vorpa_alloc_ctor(0, 0, 3);
    vorpa_ctor_set_uint8(stdio, 0, in);
    vorpa_ctor_set_uint8(stdio, 1, out);
    vorpa_ctor_set_uint8(stdio, 2, err);
    vorpa_obj o = vorpa_alloc_ctor(0, 5, 2);
    vorpa_ctor_set(o, 0, stdio);
    vorpa_ctor_set(o, 1, string_of("/bin/echo"));
    vorpa_ctor_set(o, 2, array_from_vector(std::move(args)));
    vorpa_ctor_set(o, 3, cwd);
    vorpa_ctor_set(o, 4, array_from_vector(std::move(env)));
    // The flag bytes sit right after the five object pointers.
    vorpa_ctor_set_uint8(o, 5 * sizeof(vorpa_obj), flag0);
    vorpa_ctor_set_uint8(o, 5 * sizeof(vorpa_obj) + 1, flag1);
    return o;
}

TEST(SpawnArgs, EveryField) {
    vorpa_obj o = spawn_args(
        0, 1, 2, {string_of("a b"), string_of("")}, some(string_of("/tmp")),
        {pair(string_of("HOME"), some(string_of("/root"))), pair(string_of("TERM"), vorpa_box(0))},
        true, false);
    const SpawnRequest request = read_spawn_args(o);
    // Mode codes 0, 1 and 2 read as piped, inherit and null.
    EXPECT_EQ(request.stdin_mode, StdioMode::piped);
    EXPECT_EQ(request.stdout_mode, StdioMode::inherit);
    EXPECT_EQ(request.stderr_mode, StdioMode::null);
    EXPECT_EQ(request.program, "/bin/echo");
    EXPECT_EQ(request.args, (std::vector<std::string>{"a b", ""}));
    EXPECT_EQ(request.cwd, "/tmp");
    ASSERT_EQ(request.env.size(), 2u);
    EXPECT_EQ(request.env[0].first, "HOME");
    EXPECT_EQ(request.env[0].second, "/root");
    EXPECT_EQ(request.env[1].first, "TERM");
    // An entry whose value is none reads as nullopt.
    EXPECT_EQ(request.env[1].second, std::nullopt);
    EXPECT_TRUE(request.first_flag);
    EXPECT_FALSE(request.second_flag);
    // read_spawn_args borrows its argument: the count stays 1 and the test releases it.
    EXPECT_EQ(vorpa_get_rc(o), 1) << "borrowed";
    vorpa_dec(o);
}

TEST(SpawnArgs, NoDirectoryNoArguments) {
    vorpa_obj o = spawn_args(1, 1, 1, {}, vorpa_box(0), {}, false, true);
    const SpawnRequest request = read_spawn_args(o);
    EXPECT_EQ(request.cwd, std::nullopt);
    EXPECT_TRUE(request.args.empty());
    EXPECT_TRUE(request.env.empty());
    EXPECT_FALSE(request.first_flag);
    EXPECT_TRUE(request.second_flag);
    vorpa_dec(o);
}

TEST(SpawnArgsDeathTest, StdioOutOfRange) {
    // Mode 3 is out of range: the process exits with 1 and an internal panic naming the value.
    EXPECT_EXIT(read_spawn_args(spawn_args(1, 3, 1, {}, vorpa_box(0), {}, false, false)),
                testing::ExitedWithCode(1), "^INTERNAL PANIC: invalid IO.Process.Stdio value 3\n$");
}

TEST(ThreadId, DiffersBetweenThreads) {
    const uint64_t mine = vorpa_lean_io_get_tid();
    uint64_t other = 0;
    // The id is nonzero, differs on another thread and is the same when read again on this one.
    std::thread([&] { other = vorpa_lean_io_get_tid(); }).join();
    EXPECT_NE(mine, 0u);
    EXPECT_NE(mine, other);
    EXPECT_EQ(vorpa_lean_io_get_tid(), mine);
}

}  // namespace
}  // namespace vorpa::runtime
