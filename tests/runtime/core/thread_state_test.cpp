// Per-thread runtime state: made on a thread's first use, counted by the constructors that
// count heartbeats, destroyed when the thread ends, and there while it ends.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <thread>

#include "runtime/core/constructors.h"
#include "runtime/core/thread_state.h"
#include "runtime/values/array.h"
#include "runtime/values/bignum.h"
#include "runtime/values/scalar_array.h"
#include "runtime/values/string.h"
#include "tests/runtime/core/object_test_support.h"

namespace vorpa::runtime {
namespace {

TEST(Heartbeats, CountedConstructorsOnly) {
    std::thread([] {
        EXPECT_EQ(thread_state().heartbeats, 0u);
        EXPECT_EQ(current_task().task, nullptr);
        vorpa_dec(alloc_thunk(nullptr, nullptr));
        vorpa_dec(mk_ref(nullptr));
        vorpa_dec(mk_external(&kInertClass, nullptr));
        const uint64_t digit = 9;
        vorpa_dec(mk_bignum(make_bigint(BigSign::Positive, &digit, 1)));
        EXPECT_EQ(thread_state().heartbeats, 4u);
        // Constructors, closures, strings and arrays are not counted.
        vorpa_dec(vorpa_alloc_ctor(0, 0, 0));
        vorpa_dec(vorpa_alloc_closure(nullptr, 1, 0));
        vorpa_dec(mk_empty_string());
        vorpa_dec(alloc_array(0, 0));
        vorpa_dec(alloc_scalar_array(1, 0, 0));
        EXPECT_EQ(thread_state().heartbeats, 4u);
    }).join();
    // Another thread has a state of its own.
    std::thread([] { EXPECT_EQ(thread_state().heartbeats, 0u); }).join();
}

// A record that counts how many of its kind were destroyed.
struct Counted {
    static inline std::atomic<int> destroyed{0};
    int uses = 0;
    ~Counted() { ++destroyed; }
};

// A thread-local object made before the thread's first record.
struct EarlyUser {
    static inline std::atomic<int> uses_seen{-1};
    ~EarlyUser() { uses_seen = ++ThreadLocalRecord<Counted>::get().uses; }
};

// Records serve the thread while it ends: from its C++ thread_locals' destructors (the
// record still lives) and from a key's destructor, which here runs after the records'
// cleanup in each round (a new record, destroyed in the next round), also on a thread whose
// first access comes there.
TEST(ThreadLocalRecord, ServesTheThreadWhileItEnds) {
    std::thread([] { ThreadLocalRecord<Counted>::get(); }).join();  // the records' key first
    static pthread_key_t key;
    static int again;  // the destructor's value when it runs the second time
    static std::atomic<int> uses_seen{-1};
    ASSERT_EQ(pthread_key_create(&key,
                                 [](void* value) {
                                     uses_seen = ThreadLocalRecord<Counted>::get().uses++;
                                     if (value != &again) pthread_setspecific(key, &again);
                                 }),
              0);

    Counted::destroyed = 0;
    std::thread([] {
        thread_local EarlyUser early;
        static_cast<void>(&early);
        ThreadLocalRecord<Counted>::get().uses = 1;
        pthread_setspecific(key, &key);
    }).join();
    EXPECT_EQ(EarlyUser::uses_seen, 2);
    EXPECT_EQ(uses_seen, 0);
    EXPECT_EQ(Counted::destroyed, 3);

    Counted::destroyed = 0;
    uses_seen = -1;
    std::thread([] { pthread_setspecific(key, &key); }).join();
    EXPECT_EQ(uses_seen, 0);
    EXPECT_EQ(Counted::destroyed, 2);
    pthread_key_delete(key);
}

// A record whose destructor reaches for its own kind.
struct SelfUser {
    ~SelfUser() { ThreadLocalRecord<SelfUser>::get(); }
};

TEST(ThreadStateDeathTest, AccessDuringDestructionIsFatal) {
    EXPECT_DEATH(std::thread([] { ThreadLocalRecord<SelfUser>::get(); }).join(),
                 "^fatal runtime error: cannot access a Thread Local Storage value during or "
                 "after destruction\n$");
}

}  // namespace
}  // namespace vorpa::runtime
