// Per-thread runtime state: made on a thread's first use, counted by the constructors that
// count heartbeats, destroyed when the thread ends.

#include <gtest/gtest.h>

#include <thread>

#include "runtime/core/constructors.h"
#include "runtime/core/thread_state.h"
#include "runtime/values/array.h"
#include "runtime/values/bignum.h"
#include "runtime/values/scalar_array.h"
#include "runtime/values/string.h"

namespace vorpa::runtime {
namespace {

const ExternalClass kInertClass{[](void*) {}, [](void*, ObjectVisitor, void*) {}};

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

// A thread-local object made before the runtime's records, so destroyed after them.
struct LateUser {
    ~LateUser() { ++thread_state().heartbeats; }
};

TEST(ThreadStateDeathTest, AccessAfterDestructionIsFatal) {
    EXPECT_DEATH(std::thread([] {
                     thread_local LateUser late;
                     static_cast<void>(&late);
                     ++thread_state().heartbeats;
                 }).join(),
                 "^fatal runtime error: cannot access a Thread Local Storage value during or "
                 "after destruction\n$");
}

}  // namespace
}  // namespace vorpa::runtime
