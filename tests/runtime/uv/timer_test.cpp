// Timers through their primitives: one-shot and repeating firings, stop, cancel and reset.

#include <chrono>

#include "tests/runtime/uv/uv_test_support.h"

namespace vorpa::runtime::uv::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class Timers : public EventLoopTest {};

TEST_F(Timers, OneShotFiresAfterItsTimeoutAndKeepsItsPromise) {
    vorpa_obj timer = ok_value_consumed(vorpa_lean_uv_timer_mk(50, 0));
    const auto started = Clock::now();
    vorpa_obj promise = promise_of(vorpa_lean_uv_timer_next(timer));
    vorpa_obj again = promise_of(vorpa_lean_uv_timer_next(timer));
    EXPECT_EQ(promise, again) << "the pending promise is answered again";
    ASSERT_TRUE(wait_resolved(promise, std::chrono::seconds(10)));
    const auto elapsed = Clock::now() - started;
    EXPECT_GE(elapsed, milliseconds(50));
    EXPECT_TRUE(vorpa_is_scalar(outcome_of(promise)));
    vorpa_obj after = promise_of(vorpa_lean_uv_timer_next(timer));
    EXPECT_EQ(after, promise) << "a finished one-shot timer answers its resolved promise";
    vorpa_dec(after);
    vorpa_dec(again);
    vorpa_dec(promise);
    vorpa_dec(timer);
}

// The period is long enough that a busy machine's scheduling delay cannot pass for it.
TEST_F(Timers, RepeatingFiresAtOnceThenEveryTimeout) {
    vorpa_obj timer = ok_value_consumed(vorpa_lean_uv_timer_mk(1000, 1));
    const auto started = Clock::now();
    vorpa_obj first = promise_of(vorpa_lean_uv_timer_next(timer));
    ASSERT_TRUE(wait_resolved(first, std::chrono::seconds(10)));
    EXPECT_LT(Clock::now() - started, milliseconds(1000)) << "the first firing comes at once";
    vorpa_obj second = promise_of(vorpa_lean_uv_timer_next(timer));
    EXPECT_NE(second, first) << "a resolved promise is replaced";
    ASSERT_TRUE(wait_resolved(second, std::chrono::seconds(10)));
    EXPECT_GE(Clock::now() - started, milliseconds(1000));
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_timer_stop(timer)));
    vorpa_dec(first);
    vorpa_dec(second);
    vorpa_dec(timer);
}

TEST_F(Timers, StopLeavesANeverResolvedPromise) {
    vorpa_obj timer = ok_value_consumed(vorpa_lean_uv_timer_mk(20, 0));
    vorpa_obj pending = promise_of(vorpa_lean_uv_timer_next(timer));
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_timer_stop(timer)));
    vorpa_obj after = promise_of(vorpa_lean_uv_timer_next(timer));
    EXPECT_FALSE(wait_resolved(after, milliseconds(80)));
    EXPECT_FALSE(promise_is_resolved(pending)) << "the stopped firing never comes";
    vorpa_dec(after);
    vorpa_dec(pending);
    vorpa_dec(timer);
}

TEST_F(Timers, CancelAndResetOfAOneShotTimer) {
    vorpa_obj timer = ok_value_consumed(vorpa_lean_uv_timer_mk(60, 0));
    vorpa_obj dropped = promise_of(vorpa_lean_uv_timer_next(timer));
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_timer_cancel(timer)));
    // Initial again: the next `next` starts it with a new promise and the full timeout.
    const auto started = Clock::now();
    vorpa_obj fresh = promise_of(vorpa_lean_uv_timer_next(timer));
    EXPECT_NE(fresh, dropped);
    std::this_thread::sleep_for(milliseconds(30));
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_timer_reset(timer)));
    ASSERT_TRUE(wait_resolved(fresh, std::chrono::seconds(10)));
    EXPECT_GE(Clock::now() - started, milliseconds(90)) << "reset postpones the firing";
    EXPECT_FALSE(promise_is_resolved(dropped));
    vorpa_dec(fresh);
    vorpa_dec(dropped);
    vorpa_dec(timer);
}

// A one-shot timer whose promise Lean code resolved itself just finishes.
TEST_F(Timers, PromiseResolvedElsewhereBeforeTheFiring) {
    vorpa_obj timer = ok_value_consumed(vorpa_lean_uv_timer_mk(10, 0));
    vorpa_obj promise = promise_of(vorpa_lean_uv_timer_next(timer));
    resolve_promise_some(vorpa_box(5), promise);
    std::this_thread::sleep_for(milliseconds(40));
    EXPECT_EQ(vorpa_unbox(outcome_of(promise)), 5u);
    vorpa_obj after = promise_of(vorpa_lean_uv_timer_next(timer));
    EXPECT_EQ(after, promise);
    vorpa_dec(after);
    vorpa_dec(promise);
    vorpa_dec(timer);
}

}  // namespace
}  // namespace vorpa::runtime::uv::test
