// Clocks, measured actions and random bytes.

#include <time.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "runtime/core/constructors.h"
#include "runtime/io/clock.h"
#include "runtime/io/io_result.h"
#include "runtime/values/nat_int.h"
#include "tests/runtime/io/io_test_support.h"

namespace vorpa::runtime {
namespace {

using vorpa::test::ok_value;
using vorpa::test::stub_export_calls;

// An IO action that makes five references (each a counted allocation) and answers 42.
vorpa_obj five_allocations(vorpa_obj /* world */) {
    // mk_ref is one of the constructors that count heartbeats, so one run of this action adds
    // exactly 5. The world argument is not read.
    for (int i = 0; i < 5; ++i)
        vorpa_dec(mk_ref(vorpa_box(0)));
    return io_result_ok(vorpa_box(42));
}

// The closure has arity 1 and no captured arguments, so applying it to the world runs
// five_allocations.
vorpa_obj action() {
    return vorpa_alloc_closure(reinterpret_cast<void*>(five_allocations), 1, 0);
}

class Clocks : public testing::Test {
  protected:
    // The stubs record every export call. Clearing the record lets each test find its own print at
    // index 0.
    void SetUp() override {
        vorpa::test::register_stub_exports();
        stub_export_calls().clear();
    }
};

TEST_F(Clocks, TimeitPrintsTheTimeAndAnswersTheActionsResult) {
    vorpa_obj label = vorpa::test::text("step");
    // The test drops label itself afterwards, but not the closure it hands over.
    EXPECT_EQ(ok_value(vorpa_lean_io_timeit(label, action())), vorpa_box(42));
    vorpa_dec(label);
    ASSERT_EQ(stub_export_calls().size(), 1u);
    EXPECT_EQ(stub_export_calls()[0].symbol, "lean_io_eprintln");
    const std::string& line = stub_export_calls()[0].message;
    // The duration varies from run to run, so the pattern accepts any digits, a decimal point or
    // an exponent.
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(step [0-9.e+-]+ms)"))) << line;
}

TEST(TimingText, MillisecondsUntilASecondThenSecondsWithThreeDigits) {
    const struct {
        double milliseconds;
        const char* text;
    } cases[] = {{0, "t 0ms"},         {0.0123, "t 0.0123ms"}, {12.345, "t 12.3ms"},
                 {999.4, "t 999ms"},   {1000, "t 1s"},         {1234.5, "t 1.23s"},
                 {65432.1, "t 65.4s"}, {999999, "t 1e+03s"}};
    // The results keep three significant digits. Below 1000 ms the unit is ms, so 12.345 gives
    // 12.3 and 999.4 gives 999, while 0.0123 is kept whole. From 1000 the unit is seconds: 1234.5
    // gives 1.23, and 999999 is 999.999 s, which rounds to 1e+03.
    for (const auto& c : cases)
        EXPECT_EQ(timing_text("t", c.milliseconds), c.text);
}

TEST_F(Clocks, AllocprofCountsTheActionsAllocations) {
    vorpa_obj label = vorpa::test::text("alloc");
    EXPECT_EQ(ok_value(vorpa_lean_io_allocprof(label, action())), vorpa_box(42));
    vorpa_dec(label);
    ASSERT_EQ(stub_export_calls().size(), 1u);
    // The five mk_ref calls of the action appear as 5 heartbeats.
    EXPECT_EQ(stub_export_calls()[0].message, "alloc 5 heartbeats");
}

TEST_F(Clocks, TheCurrentTimeIsTheWallClock) {
    timespec before;
    clock_gettime(CLOCK_REALTIME, &before);
    vorpa_obj now = ok_value(vorpa_lean_get_current_time());
    // Field 0 of the result holds the seconds and field 1 the nanoseconds, both read as Int
    // scalars.
    const int64_t seconds = int_scalar_value(vorpa_ctor_get(now, 0));
    const int64_t nanoseconds = int_scalar_value(vorpa_ctor_get(now, 1));
    vorpa_dec(now);
    EXPECT_GE(seconds, before.tv_sec);
    // Up to 5 seconds of slack are allowed for a slow machine. The nanoseconds must lie within [0,
    // 1e9).
    EXPECT_LE(seconds, before.tv_sec + 5);
    EXPECT_GE(nanoseconds, 0);
    EXPECT_LT(nanoseconds, 1'000'000'000);
}

TEST_F(Clocks, RandomBytesComeInTheAskedNumber) {
    // Asking for zero bytes gives an empty array. Two 32-byte draws are equal with chance 2^-256,
    // so the inequality check is dependable.
    vorpa_obj none = ok_value(vorpa_lean_io_get_random_bytes(0));
    EXPECT_EQ(vorpa::test::bytes_of(none), "");
    vorpa_dec(none);
    vorpa_obj first = ok_value(vorpa_lean_io_get_random_bytes(32));
    vorpa_obj second = ok_value(vorpa_lean_io_get_random_bytes(32));
    EXPECT_EQ(vorpa::test::bytes_of(first).size(), 32u);
    EXPECT_NE(vorpa::test::bytes_of(first), vorpa::test::bytes_of(second));
    vorpa_dec(first);
    vorpa_dec(second);
}

}  // namespace
}  // namespace vorpa::runtime
