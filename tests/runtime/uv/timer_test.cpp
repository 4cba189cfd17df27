// Timers through their primitives: one-shot and repeating firings, stop, cancel and reset.

#include <pthread.h>

#include <atomic>
#include <chrono>

#include "runtime/tasks/task_combinators.h"
#include "runtime/uv/reactor.h"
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

// The thread that resolved a promise: a dependent mapped with `sync` runs there.
std::atomic<pthread_t> resolving_thread;
vorpa_obj note_resolving_thread(vorpa_obj value) {
    resolving_thread.store(pthread_self());
    vorpa_dec(value);
    return vorpa_box(0);
}

// A thread that waits for a promise of the loop runs the loop's work itself: the timer fires
// on it, not on the loop's thread, and the loop's thread polls again once it is done.
TEST_F(Timers, AWaiterFiresTheTimerItWaitsForOnItsOwnThread) {
    for (int round = 0; round < 3; ++round) {
        // Long enough that the waiter is in place before the timer is due, however slowly a
        // busy machine (or a sanitizer) gets it there.
        vorpa_obj timer = ok_value_consumed(vorpa_lean_uv_timer_mk(500, 0));
        vorpa_obj promise = promise_of(vorpa_lean_uv_timer_next(timer));
        vorpa_obj task = as<PromiseObject>(promise)->task;
        vorpa_inc(task);
        vorpa_obj noted = task_map(
            vorpa_alloc_closure(reinterpret_cast<void*>(note_resolving_thread), 1, 0), task, 0,
            /*sync=*/true, false);
        resolving_thread.store(pthread_t{});
        EXPECT_TRUE(vorpa_is_scalar(outcome_of(promise)));
        EXPECT_TRUE(pthread_equal(resolving_thread.load(), pthread_self())) << "round " << round;
        task_get_own(noted);
        vorpa_dec(promise);
        vorpa_dec(timer);
        // Past the hand-back time the loop's thread fires timers nobody waits for.
        std::this_thread::sleep_for(std::chrono::nanoseconds(2 * Reactor::kHandBackNs));
        vorpa_obj unwatched = ok_value_consumed(vorpa_lean_uv_timer_mk(5, 0));
        vorpa_obj unwatched_promise = promise_of(vorpa_lean_uv_timer_next(unwatched));
        EXPECT_TRUE(wait_resolved(unwatched_promise, std::chrono::seconds(5)));
        vorpa_dec(unwatched_promise);
        vorpa_dec(unwatched);
    }
}

// A waiter in the loop's poll sees a promise that another thread resolves.
TEST_F(Timers, AWaiterInThePollSeesAPromiseResolvedElsewhere) {
    vorpa_obj keep_loop_busy = ok_value_consumed(vorpa_lean_uv_timer_mk(60000, 0));
    vorpa_obj far = promise_of(vorpa_lean_uv_timer_next(keep_loop_busy));
    for (int round = 0; round < 20; ++round) {
        vorpa_obj promise = promise_new();
        vorpa_inc(promise);
        std::thread resolver([promise, round] {
            std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
            resolve_promise_some(vorpa_box(7), promise);
            vorpa_dec(promise);
        });
        vorpa_obj some = task_get(as<PromiseObject>(promise)->task);
        EXPECT_EQ(vorpa_ctor_get(some, 0), vorpa_box(7));
        resolver.join();
        vorpa_dec(promise);
    }
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_timer_stop(keep_loop_busy)));
    vorpa_dec(far);
    vorpa_dec(keep_loop_busy);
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

// Delays in milliseconds up to the largest: those past what nanoseconds count stay pending
// rather than wrapping to a short delay (2^64 / 10^6, rounded up, would wrap to 0.45 ms).
TEST_F(Timers, DelaysTooLongForNanosecondsStayPending) {
    for (const uint64_t delay_ms : {uint64_t{18446744073710}, uint64_t{UINT64_MAX}}) {
        vorpa_obj timer = ok_value_consumed(vorpa_lean_uv_timer_mk(delay_ms, 0));
        vorpa_obj pending = promise_of(vorpa_lean_uv_timer_next(timer));
        EXPECT_FALSE(wait_resolved(pending, milliseconds(30))) << delay_ms;
        vorpa_dec(pending);
        vorpa_dec(timer);
    }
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
