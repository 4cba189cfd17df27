// vorpa_types_load as a C program built against vorpa.h and the shared runtime sees it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/helpers/run_program.h"

namespace {

// Runs the built C program through env with LEAN_ABORT_ON_PANIC removed, passing one mode word,
// and returns its exit status and captured output streams. Each test drives it once per mode and
// expects exit status 0 and an empty stderr, so success and refusal differ only in what the
// program prints on stdout.
vorpa::test::ProgramRun run_types_load(const std::string& mode) {
    // Without LEAN_ABORT_ON_PANIC, whatever the environment of the test holds.
    return vorpa::test::run_program("/usr/bin/env",
                                    {"-uLEAN_ABORT_ON_PANIC", VORPA_TYPES_LOAD_TEST, mode});
}

TEST(VorpaTypesLoad, LoadsAValidTable) {
    // Both modes must yield the same single line; the mode is streamed into each failure message
    // to tell them apart.
    for (const std::string mode : {"valid", "held"}) {
        const vorpa::test::ProgramRun run = run_types_load(mode);
        EXPECT_EQ(run.status, 0) << mode << run.err;
        EXPECT_EQ(run.out, "loaded\n") << mode;
        EXPECT_EQ(run.err, "") << mode;
    }
}

TEST(VorpaTypesLoad, BytesThatAreNoTableRefuseEveryCall) {
    struct Case {
        std::string mode;
        std::string reason;
    };
    // Each reason is appended to one fixed prefix that begins with 1, so a table that cannot be
    // loaded is still a clean exit reported on stdout rather than a crash.
    const std::vector<Case> cases = {
        {"bad-magic", "not a vorpa type table"},
        {"truncated", "wire data ends after 85 bytes; 1 more expected"},
        {"held-count", "2 handle types for a type table of 1 handle places"},
    };
    for (const Case& c : cases) {
        const vorpa::test::ProgramRun run = run_types_load(c.mode);
        EXPECT_EQ(run.status, 0) << c.mode << run.err;
        EXPECT_EQ(run.out, "1 the program's type table cannot be loaded: " + c.reason + "\n");
        EXPECT_EQ(run.err, "") << c.mode;
    }
}

}  // namespace
