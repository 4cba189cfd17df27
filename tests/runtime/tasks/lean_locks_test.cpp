// Lean's mutexes and condition variable through their primitives, from several threads.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "runtime/core/vorpa_api.h"

namespace {

// The record object inside a successful IO result; the test keeps it for its whole run.
vorpa_obj take_ok(vorpa_obj result) {
    // Tag 0 marks success; the value is retained before the result is released so that it survives
    // the result's release.
    EXPECT_EQ(vorpa_ptr_tag(result), 0);
    vorpa_obj value = vorpa_ctor_get(result, 0);
    vorpa_inc(value);
    vorpa_dec(result);
    return value;
}

// Consumes the result after checking it is a success holding unit.
void expect_unit(vorpa_obj result) {
    EXPECT_EQ(vorpa_ptr_tag(result), 0);
    EXPECT_EQ(vorpa_ctor_get(result, 0), vorpa_box(0));
    vorpa_dec(result);
}

TEST(LeanMutex, TryLockFailsOnAHeldMutexAndLeavesItHeld) {
    vorpa_obj m = take_ok(vorpa_lean_io_basemutex_new());
    // try_lock answers 1 when it acquires; the second call answers 0 because this mutex is not
    // recursive, even for the thread that holds it.
    EXPECT_EQ(vorpa_lean_io_basemutex_try_lock(m), 1);
    EXPECT_EQ(vorpa_lean_io_basemutex_try_lock(m), 0);
    // Any thread may unlock it.
    std::thread([m] { expect_unit(vorpa_lean_io_basemutex_unlock(m)); }).join();
    expect_unit(vorpa_lean_io_basemutex_lock(m));
    EXPECT_EQ(vorpa_lean_io_basemutex_try_lock(m), 0);
    expect_unit(vorpa_lean_io_basemutex_unlock(m));
    vorpa_dec(m);
}

TEST(LeanRecursiveMutex, OtherThreadsWaitUntilEveryLockIsUndone) {
    vorpa_obj m = take_ok(vorpa_lean_io_baserecmutex_new());
    // Tries the lock from a fresh thread and gives it straight back if it got it, so the probe
    // leaves the mutex's state unchanged; the join makes `got` visible here.
    auto other_gets_it = [m] {
        uint8_t got = 0;
        std::thread([&] {
            got = vorpa_lean_io_baserecmutex_try_lock(m);
            if (got) expect_unit(vorpa_lean_io_baserecmutex_unlock(m));
        }).join();
        return got;
    };
    expect_unit(vorpa_lean_io_baserecmutex_lock(m));
    expect_unit(vorpa_lean_io_baserecmutex_lock(m));
    EXPECT_EQ(vorpa_lean_io_baserecmutex_try_lock(m), 1);
    // The mutex is held three times (two locks and one try_lock); each round checks that another
    // thread is refused, then undoes one hold, so only after the third unlock does the other
    // thread get it.
    for (int held = 3; held > 0; --held) {
        EXPECT_EQ(other_gets_it(), 0) << held;
        expect_unit(vorpa_lean_io_baserecmutex_unlock(m));
    }
    EXPECT_EQ(other_gets_it(), 1);
    vorpa_dec(m);
}

TEST(LeanSharedMutex, AWriterWaitsForEveryReader) {
    vorpa_obj m = take_ok(vorpa_lean_io_basesharedmutex_new());
    // Two read holds: another reader would be let in, but no writer is.
    expect_unit(vorpa_lean_io_basesharedmutex_read(m));
    EXPECT_EQ(vorpa_lean_io_basesharedmutex_try_read(m), 1);
    EXPECT_EQ(vorpa_lean_io_basesharedmutex_try_write(m), 0);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        expect_unit(vorpa_lean_io_basesharedmutex_write(m));
        written = true;
    });
    // The writer thread blocks in write until both read holds are gone; `written` stays false
    // after the first release.
    expect_unit(vorpa_lean_io_basesharedmutex_unlock_read(m));
    EXPECT_FALSE(written);  // one reader still holds it
    EXPECT_EQ(vorpa_lean_io_basesharedmutex_try_write(m), 0);
    expect_unit(vorpa_lean_io_basesharedmutex_unlock_read(m));
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(vorpa_lean_io_basesharedmutex_try_read(m), 0);
    // The write lock was taken on the writer thread and is released here on the main thread.
    expect_unit(vorpa_lean_io_basesharedmutex_unlock_write(m));
    EXPECT_EQ(vorpa_lean_io_basesharedmutex_try_write(m), 1);
    expect_unit(vorpa_lean_io_basesharedmutex_unlock_write(m));
    vorpa_dec(m);
}

// A producer and a consumer hand a counter back and forth; each wait returns with the mutex
// held again.
TEST(LeanCondvar, PingPongUnderTheMutex) {
    vorpa_obj m = take_ok(vorpa_lean_io_basemutex_new());
    vorpa_obj c = take_ok(vorpa_lean_io_condvar_new());
    constexpr int kRounds = 500;
    int turn = 0;  // guarded by m: even for the main thread, odd for the other
    auto play = [&](int parity) {
        for (int round = 0; round < kRounds; ++round) {
            expect_unit(vorpa_lean_io_basemutex_lock(m));
            // The loop rechecks `turn` after every wake, because notify_all wakes the waiter even
            // when the turn is still not its own.
            while (turn % 2 != parity) {
                expect_unit(vorpa_lean_io_condvar_wait(c, m));
                // A failed try_lock right after the wait shows that wait returned with m held
                // again.
                EXPECT_EQ(vorpa_lean_io_basemutex_try_lock(m), 0);
            }
            // Each player adds one per round under m, so both together reach 2 * kRounds.
            turn += 1;
            expect_unit(vorpa_lean_io_condvar_notify_all(c));
            expect_unit(vorpa_lean_io_basemutex_unlock(m));
        }
    };
    std::thread other(play, 1);
    play(0);
    other.join();
    EXPECT_EQ(turn, 2 * kRounds);
    expect_unit(vorpa_lean_io_condvar_notify_one(c));  // nobody waits: nothing happens
    vorpa_dec(c);
    vorpa_dec(m);
}

// One panicking case: a name for the failure report, a body that must end the process, and the
// exact line it must print after the panic prefix.
struct LockPanic {
    const char* name;
    void (*run)();
    const char* text;
};

// Keeps the new object from a successful result; the panicking bodies never release it.
vorpa_obj fresh(vorpa_obj (*make)()) {
    return take_ok(make());
}

const LockPanic kLockPanics[] = {
    {"UnlockFreeMutex", [] { vorpa_lean_io_basemutex_unlock(fresh(vorpa_lean_io_basemutex_new)); },
     "unlocking a mutex that is not locked"},
    {"WaitWithFreeMutex",
     [] {
         vorpa_lean_io_condvar_wait(fresh(vorpa_lean_io_condvar_new),
                                    fresh(vorpa_lean_io_basemutex_new));
     },
     "unlocking a mutex that is not locked"},
    {"UnlockRecursiveNotHeld",
     [] { vorpa_lean_io_baserecmutex_unlock(fresh(vorpa_lean_io_baserecmutex_new)); },
     "unlocking a recursive mutex not held by the current thread"},
    {"UnlockRecursiveOfOtherThread",
     [] {
         // Another thread locks the recursive mutex and ends while still holding it, so the unlock
         // on this thread is by a non-owner.
         vorpa_obj m = fresh(vorpa_lean_io_baserecmutex_new);
         std::thread([m] { vorpa_dec(vorpa_lean_io_baserecmutex_lock(m)); }).join();
         vorpa_lean_io_baserecmutex_unlock(m);
     },
     "unlocking a recursive mutex not held by the current thread"},
    {"UnlockReadNotHeld",
     [] { vorpa_lean_io_basesharedmutex_unlock_read(fresh(vorpa_lean_io_basesharedmutex_new)); },
     "releasing a read lock that is not held"},
    {"UnlockWriteNotHeld",
     [] { vorpa_lean_io_basesharedmutex_unlock_write(fresh(vorpa_lean_io_basesharedmutex_new)); },
     "releasing a write lock that is not held"},
    {"WrongClass", [] { vorpa_lean_io_basemutex_lock(fresh(vorpa_lean_io_condvar_new)); },
     "expected a mutex object"},
    {"NotAnObject", [] { vorpa_lean_io_condvar_notify_one(vorpa_box(1)); },
     "expected a condition variable object"},
};

TEST(LeanLockPanics, EachEndsTheProcessWithItsText) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each case runs in a child that must exit with code 1 and whose whole stderr must be one
    // line, "INTERNAL PANIC: " followed by the case's text.
    for (const LockPanic& panic : kLockPanics) {
        EXPECT_EXIT(panic.run(), testing::ExitedWithCode(1),
                    std::string("^INTERNAL PANIC: ") + panic.text + "\n$")
            << panic.name;
    }
}

}  // namespace
