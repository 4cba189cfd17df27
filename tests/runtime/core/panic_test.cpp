// Internal panics as a process sees them: the one line on standard error, then exit status 1,
// or an abort when LEAN_ABORT_ON_PANIC is set, even to nothing.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "runtime/core/panic.h"
#include "runtime/core/vorpa_api.h"
#include "tests/helpers/address_sanitizer.h"
#include "tests/helpers/run_program.h"

namespace vorpa::runtime {
namespace {

using vorpa::test::run_program;

const std::string kObjectTest = VORPA_OBJECT_TEST;
const int kAborted = 128 + SIGABRT;

// Runs the C object test in one of its modes, with LEAN_ABORT_ON_PANIC set to `abort_flag`
// (unset when it is null), after a shell prelude that sets limits when one is given.
vorpa::test::ProgramRun run_object_test(const std::string& mode, const char* abort_flag,
                                        const std::string& prelude = "") {
    const std::string script =
        (prelude.empty() ? "" : prelude + " && ") + "exec /usr/bin/env \"$@\"";
    const std::string setting = abort_flag == nullptr
                                    ? "-uLEAN_ABORT_ON_PANIC"
                                    : std::string("LEAN_ABORT_ON_PANIC=") + abort_flag;
    return run_program("/bin/sh", {"-c", script, "sh", setting, kObjectTest, mode});
}

TEST(InternalPanic, OutOfMemoryExitsWithStatusOne) {
    vorpa::test::ProgramRun run = run_object_test("oom-limit", nullptr);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "INTERNAL PANIC: out of memory\n");
    EXPECT_EQ(run.out, "");
}

TEST(InternalPanic, AbortsWhenAskedEvenByAnEmptySetting) {
    for (const char* flag : {"", "1", "0"}) {
        SCOPED_TRACE(flag);
        vorpa::test::ProgramRun run = run_object_test("oom-limit", flag);
        EXPECT_EQ(run.status, kAborted);
        EXPECT_EQ(run.err, "INTERNAL PANIC: out of memory\n");
    }
}

TEST(InternalPanic, ExhaustedMemory) {
#if defined(VORPA_UNDER_ADDRESS_SANITIZER)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
    vorpa::test::ProgramRun run = run_object_test("oom-exhaust", nullptr, "ulimit -v 2000000");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "INTERNAL PANIC: out of memory\n");
}

TEST(InternalPanicDeathTest, FixedTexts) {
    EXPECT_EXIT(lean_internal_panic_unreachable(), testing::ExitedWithCode(1),
                "^INTERNAL PANIC: unreachable code has been reached\n$");
    EXPECT_EXIT(vorpa_panic_unreachable(), testing::ExitedWithCode(1),
                "^INTERNAL PANIC: unreachable code has been reached\n$");
    EXPECT_EXIT(panic_integer_overflow(), testing::ExitedWithCode(1),
                "^INTERNAL PANIC: integer overflow in runtime computation\n$");
    EXPECT_EXIT(lean_internal_panic("the Lean task manager's state is poisoned"),
                testing::ExitedWithCode(1),
                "^INTERNAL PANIC: the Lean task manager's state is poisoned\n$");
    EXPECT_EXIT(fatal_allocation_failure(), testing::KilledBySignal(SIGABRT),
                "^fatal runtime error: Allocation failure, aborting\n$");
}

}  // namespace
}  // namespace vorpa::runtime
