#pragma once

// The process's event loop: one thread ("lean-event-loop") waiting in epoll on every socket
// that wants something plus a loopback wake-up socket, with a timeout taken from the earliest
// timer, then dispatching in a fixed order the completions other threads posted, the timers
// that are due and the sockets that became ready. Every thread that changes the loop's state,
// and the loop thread while it dispatches, holds the re-entrant EventLoopLock; a TCP send
// that finds its socket's queue empty makes its system call without it, the socket marked as
// being written meanwhile.
//
// A thread that waits for a promise while the loop is started polls in the loop thread's place
// (poll_until_finished): it dispatches what its poll finds, its own promise's resolution
// included, so a round trip through the loop crosses no other thread. One thread polls at a
// time; a waiter that arrives asks the poller to leave its poll (a wake-up byte) and the
// poller, the loop thread or an earlier waiter, leaves the poll to it and, if a waiter, waits
// as before. A waiter that has its value leaves the poll to nobody: the next waiter takes it
// at once, and the loop thread takes it back after kHandBackNs, or sooner for a posted
// completion or a timer due before then. Readiness that nobody polls for in that time is
// seen by the next poll, level-triggered.
//
// A wake-up byte costs a system call on each side and a trip through the poll, so it is sent
// only to a loop that waits in its poll, and then only when the poll would not return by
// itself: a timer due no earlier than the poll's own deadline, or a socket whose poll
// registration covers what it now wants, needs none. Registrations stay in the poll set while
// their source wants nothing and leave it only when readiness nobody wants is reported.
// Before each poll only the sources whose interest may have grown are read again (those
// announced by wake_for and those just dispatched), so a poll costs nothing per idle socket;
// a plain wake() has every source read again.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "runtime/tasks/task_manager.h"
#include "runtime/uv/sys_socket.h"
#include "runtime/uv/timer_heap.h"

struct epoll_event;

namespace vorpa::runtime::uv {

struct Interest {
    int fd = -1;
    bool read = false;
    bool write = false;

    bool wants_something() const { return fd >= 0 && (read || write); }
};

// A socket that wants readiness. Both operations run on the loop thread with the lock held.
class PollSource {
  public:
    // What the source wants to hear about now; read at the start of every iteration.
    virtual Interest interest() = 0;
    // Readiness in at least one direction asked for before the last poll. The source may
    // have changed since, so it re-reads its own state.
    virtual void on_ready(bool readable, bool writable) = 0;

  protected:
    ~PollSource() = default;
};

// A result posted from another thread, completed on the loop thread with the lock held.
class Completion {
  public:
    virtual ~Completion() = default;
    virtual void complete() = 0;
};

// How many steps of TimerTarget::prefetch_for_fire a burst of firings takes.
inline constexpr int kTimerPrefetchSteps = 2;

class TimerTarget {
  public:
    // One of the target's scheduled firings is due.
    virtual void fire(uint64_t generation) = 0;
    // Hints only, for a burst of due firings: fetch what fire() will reach, a step further
    // each time, the target itself already fetched. Reads nothing that may be gone.
    virtual void prefetch_for_fire(int step) const = 0;
    // Whether the timer keeps the loop alive.
    virtual bool running() const = 0;

  protected:
    ~TimerTarget() = default;
};

// Re-entrant on the owning thread; free again once released as often as taken. Every timer,
// socket operation and loop iteration takes it, so it is a word waited on with futex: taking
// and releasing it free costs an atomic exchange each, where a recursive pthread mutex costs
// some 90 instructions.
class EventLoopLock {
  public:
    void lock() {
        void* const self = __builtin_thread_pointer();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        uint32_t expected = kFree;
        if (!state_.compare_exchange_strong(expected, kLocked, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
            lock_contended();
        }
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
    }

    void unlock() {
        if (--depth_ != 0) return;
        owner_.store(nullptr, std::memory_order_relaxed);
        if (state_.exchange(kFree, std::memory_order_release) == kContended) wake_one();
    }

  private:
    // Free, held, or held with threads that may sleep on it.
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kLocked = 1;
    static constexpr uint32_t kContended = 2;

    void lock_contended();
    void wake_one();

    std::atomic<uint32_t> state_{kFree};
    // The holder's thread pointer: only the holder writes its own, so a thread that reads it
    // back holds the lock.
    std::atomic<void*> owner_{nullptr};
    uint32_t depth_ = 0;  // the holder's
};

class EventLoopGuard {
  public:
    explicit EventLoopGuard(EventLoopLock& lock) : lock_(lock) { lock_.lock(); }
    ~EventLoopGuard() { lock_.unlock(); }
    EventLoopGuard(const EventLoopGuard&) = delete;
    EventLoopGuard& operator=(const EventLoopGuard&) = delete;

  private:
    EventLoopLock& lock_;
};

// The epoll timeout for a timer due `remaining_ns` from now: whole milliseconds rounded up,
// at most 2147483647.
int poll_timeout_ms(uint64_t remaining_ns);

uint64_t monotonic_now_ns();

class Reactor {
  public:
    Reactor();
    Reactor(const Reactor&) = delete;
    Reactor& operator=(const Reactor&) = delete;

    EventLoopLock& lock() { return lock_; }

    // Any thread, with or without the lock.
    void post(std::unique_ptr<Completion> completion);
    // Makes a running poll of the loop return and every interest be read again before the
    // next one; any thread, after the change it announces was made under the lock.
    void wake();
    // With the lock held, after the socket's interest changed: unless the socket's
    // registration already covers `interest` and so reports it by itself, the interest is
    // read again before the next poll, which is woken.
    void wake_for(uint64_t id, const Interest& interest);

    // The rest need the lock held.
    void schedule_timer(uint64_t id, uint64_t generation, uint64_t delay_ns);
    uint64_t register_socket(PollSource* source);
    uint64_t register_timer(TimerTarget* target);
    // Also forgets the socket's poll registration, so call it before closing the socket.
    void unregister_socket(uint64_t id);
    void unregister_timer(uint64_t id);
    // Closes a registered source's socket; its poll registration goes first.
    void close_socket(uint64_t id, SysSocket& socket);
    // Work the loop waits for outside its maps: a lookup in flight, a signal handle.
    void hold() { ++held_; }
    void release_hold() { --held_; }
    // Whether a running timer, a socket operation, posted or outstanding work is pending.
    bool alive();

    [[noreturn]] void run();

    // Any thread but one dispatching the loop's work: polls in the loop thread's place until
    // `promise` has a value (true), or until another waiter asks for the poll (false).
    bool poll_until_finished(const TaskObject* promise);
    // A task that a thread waits for has its value: a waiter in the poll must see it.
    void task_finished();

    // The time the loop thread leaves the poll to the next waiter.
    static constexpr uint64_t kHandBackNs = 1000000;
    // How long a waiter polls without sleeping before it waits in the poll.
    static constexpr uint64_t kSpinNs = 20000;

  private:
    enum class Poller : uint8_t { LoopThread, Waiter, Nobody };

    // Makes a running poll return; the interests it reads again are the caller's to mark.
    void interrupt_poll();
    // With the lock held, on the thread that polls.
    void dispatch(const std::vector<epoll_event>& events, int count);
    int prepare_poll(std::vector<epoll_event>& events);
    int poll(std::vector<epoll_event>& events, int timeout);
    // A waiter whose value is microseconds away would pay a sleep and a wake-up for it: it
    // polls without waiting for up to kSpinNs before it waits. Readiness and wake-up bytes
    // end the spin as they end the wait; the wait keeps the timeout's deadline.
    int poll_spinning_first(std::vector<epoll_event>& events, int timeout);
    // With the lock held: the poll has nobody; wakes the parked loop thread if it must see it.
    void leave_poll_to_nobody();
    // The loop thread after it left the poll to a waiter: returns, lock held, once it polls
    // again.
    void park_loop_thread(std::unique_lock<EventLoopLock>& lock);
    struct Registration {
        int fd;
        uint32_t events;
    };

    void update_registration(uint64_t id, const Interest& interest);
    void forget_registration(uint64_t id);
    void narrow_registration(uint64_t id, const Interest& interest);
    int next_timeout();
    void drain_wake_ups();
    void fire_due_timers();
    void dispatch_ready(uint64_t id, uint32_t reported);
    TimerTarget* timer_target(uint64_t id) const;

    // A registered timer's place. A timer's id is its slot's index in the low 32 bits and the
    // slot's earlier uses above them, so a heap entry of an unregistered timer never reaches a
    // timer that took its slot since; registering and finding a timer allocate nothing.
    struct TimerSlot {
        TimerTarget* target = nullptr;
        uint32_t uses = 0;
    };

    SysSocket wake_sender_;
    SysSocket wake_receiver_;
    int epoll_fd_ = -1;
    EventLoopLock lock_;
    TimerHeap timer_heap_;
    std::deque<std::unique_ptr<Completion>> completions_;
    // Found by id for every ready socket and every changed interest; nothing walks it in
    // order (the ready sockets are dispatched in the order of their ids).
    std::unordered_map<uint64_t, PollSource*> sockets_;
    std::vector<TimerSlot> timer_slots_;
    std::vector<uint32_t> free_timer_slots_;
    std::unordered_map<uint64_t, Registration> registrations_;  // what epoll watches, by id
    uint64_t next_id_ = 1;
    uint64_t timer_seq_ = 0;
    uint64_t held_ = 0;
    // Whose interest to read again before the next poll: every source's, or these.
    std::atomic<bool> recheck_all_{true};
    std::vector<uint64_t> interest_changed_;
    // While the loop waits in its poll (set and cleared under the lock): the instant its
    // timeout ends, UINT64_MAX without one.
    std::atomic<bool> polling_{false};
    uint64_t poll_deadline_ns_ = UINT64_MAX;
    std::atomic<bool> wake_pending_{false};

    // Who polls; the rest of the hand-over state, all under the lock.
    Poller poller_ = Poller::LoopThread;
    uint32_t hand_over_requests_ = 0;  // waiters that wait for the poll
    uint64_t poll_takes_ = 0;          // times a waiter took the poll
    uint64_t released_at_ns_ = 0;      // when the poll was left to nobody
    uint64_t park_deadline_ns_ = 0;    // the parked loop thread's, 0 while it is not parked
    bool loop_needed_ = false;         // posted work while nobody polls
    std::condition_variable_any poll_changed_hands_;
    std::atomic<bool> waiter_polls_{false};
};

// The process's reactor; the first call starts the loop thread.
Reactor& event_loop();
// The reactor when the loop runs already, else null.
Reactor* started_event_loop();

}  // namespace vorpa::runtime::uv
