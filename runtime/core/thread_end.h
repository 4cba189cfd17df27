#pragma once

// Cleanups of a thread's runtime state when the thread ends. They run from the system's
// thread-specific data destructors: after every C++ thread_local destructor, and beside the
// host's own destructors, which may still call generated code. A cleanup armed that late (a
// thread whose first call comes while it ends) runs in the system's next round of those
// destructors, where a C++ thread_local destructor registered then would never run. The
// system gives a few rounds (4 with glibc); one armed in the last is lost.

#include <cstdint>

namespace vorpa::runtime {

class ThreadEndHook {
  public:
    using Cleanup = void (*)(void* value);

    // The allocator's cleanup runs after every other, which may still free blocks.
    enum class Order : uint8_t { state, allocator };

    // One per kind of state, made once (a function's static).
    explicit ThreadEndHook(Cleanup cleanup, Order order = Order::state);
    ThreadEndHook(const ThreadEndHook&) = delete;
    ThreadEndHook& operator=(const ThreadEndHook&) = delete;

    // `cleanup(value)` runs on the calling thread when it ends; arming again before then
    // replaces the value. `value` is not null.
    void arm(void* value) const;

  private:
    [[maybe_unused]] uint8_t id_;  // unused where the only thread never ends
};

}  // namespace vorpa::runtime
