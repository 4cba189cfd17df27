#include "runtime/uv/reactor.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "runtime/core/panic.h"
#include "runtime/tasks/task_manager.h"
#include "runtime/tasks/thread.h"

namespace vorpa::runtime::uv {
namespace {

constexpr uint64_t kWakeId = 0;
// While the thread dispatches the loop's work: it reads every interest again before it polls.
thread_local bool dispatching_here = false;
// A parked loop thread that sees a waiter keep the poll sleeps twice as long each time, up to
// this; a waiter that leaves the poll wakes it when it sleeps past kHandBackNs.
constexpr uint64_t kMaxParkNs = 1000000000;

// While the thread, a waiter, keeps the poll.
thread_local bool polling_for_promise = false;

struct Dispatching {
    Dispatching() { dispatching_here = true; }
    ~Dispatching() { dispatching_here = false; }
};
constexpr int kMaxTimeoutMs = 2147483647;

[[noreturn]] void panic_with_errno(const char* what, int error) {
    const std::string text = std::string(what) + ": " + std::strerror(error);
    lean_internal_panic(text.c_str());
}

SysSocket open_wake_socket() {
    SysSocket socket;
    Endpoint loopback;
    loopback.address = {127, 0, 0, 1};
    int error = sys_socket_open(false, true, socket);
    if (error == 0) error = sys_bind(socket, loopback);
    if (error != 0) panic_with_errno("cannot create the event loop wake-up socket", error);
    return socket;
}

void run_loop(void* reactor) {
    static_cast<Reactor*>(reactor)->run();
}

bool poll_for_promise(const TaskObject* promise) {
    Reactor* reactor = started_event_loop();
    return reactor != nullptr && reactor->poll_until_finished(promise);
}

void wake_poll_for_task() {
    if (Reactor* reactor = started_event_loop()) reactor->task_finished();
}

const LoopWaiting kLoopWaiting{poll_for_promise, wake_poll_for_task};

}  // namespace

int poll_timeout_ms(uint64_t remaining_ns) {
    const uint64_t ms = remaining_ns / 1000000 + (remaining_ns % 1000000 != 0 ? 1 : 0);
    return ms >= static_cast<uint64_t>(kMaxTimeoutMs) ? kMaxTimeoutMs : static_cast<int>(ms);
}

// A thread that finds the lock held marks it contended and sleeps until the holder's release
// wakes one sleeper; the woken thread marks it contended again, since others may still sleep.
void EventLoopLock::lock_contended() {
    while (state_.exchange(kContended, std::memory_order_acquire) != kFree) {
        syscall(SYS_futex, &state_, FUTEX_WAIT_PRIVATE, kContended, nullptr, nullptr, 0);
    }
}

void EventLoopLock::wake_one() {
    syscall(SYS_futex, &state_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

uint64_t monotonic_now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

Reactor::Reactor() {
    wake_receiver_ = open_wake_socket();
    wake_sender_ = open_wake_socket();
    Endpoint receiver;
    int error = sys_socket_name(wake_receiver_, false, receiver);
    if (error != 0) panic_with_errno("cannot address the event loop wake-up socket", error);
    bool connected = false;
    error = sys_connect(wake_sender_, receiver, connected);
    if (error != 0) panic_with_errno("cannot connect the event loop wake-up socket", error);
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd_ < 0) panic_with_errno("cannot create the event loop poll set", errno);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeId;
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_receiver_.fd, &event) != 0) {
        panic_with_errno("cannot configure the event loop wake-up socket", errno);
    }
}

void Reactor::post(std::unique_ptr<Completion> completion) {
    {
        EventLoopGuard guard(lock_);
        completions_.push_back(std::move(completion));
        if (poller_ == Poller::Nobody) {
            loop_needed_ = true;
            poll_changed_hands_.notify_all();
        }
    }
    interrupt_poll();
}

void Reactor::wake() {
    recheck_all_.store(true);
    interrupt_poll();
}

void Reactor::interrupt_poll() {
    // The dispatching thread reads the interests again before it next waits, and so does a
    // loop that is not polling; while a wake-up byte is pending, one more changes nothing.
    if (dispatching_here || !polling_.load() || wake_pending_.exchange(true)) return;
    const uint8_t byte = 0;
    size_t sent = 0;
    // A full buffer means wake-ups are pending already.
    (void)sys_send_to(wake_sender_, &byte, 1, nullptr, sent);
}

void Reactor::schedule_timer(uint64_t id, uint64_t generation, uint64_t delay_ns) {
    const uint64_t now = monotonic_now_ns();
    const uint64_t deadline = delay_ns > UINT64_MAX - now ? UINT64_MAX : now + delay_ns;
    timer_heap_.push(TimerEntry{deadline, timer_seq_++, id, generation});
    // The running poll returns by itself at its deadline, not before it; so does the parked
    // loop thread's wait.
    if (deadline < poll_deadline_ns_) interrupt_poll();
    if (poller_ == Poller::Nobody && deadline < park_deadline_ns_) {
        poll_changed_hands_.notify_all();
    }
}

// A registration that covers the interest needs no second look before the next poll: the
// registrations that shrink (narrow_registration) keep what their source wants then, and one
// that is forgotten or moves to another socket is read again by the wake() that follows.
void Reactor::wake_for(uint64_t id, const Interest& interest) {
    const auto found = registrations_.find(id);
    const uint32_t wanted = (interest.read ? EPOLLIN : 0u) | (interest.write ? EPOLLOUT : 0u);
    if (found != registrations_.end() && found->second.fd == interest.fd &&
        (found->second.events & wanted) == wanted) {
        return;
    }
    interest_changed_.push_back(id);
    interrupt_poll();
}

uint64_t Reactor::register_socket(PollSource* source) {
    const uint64_t id = next_id_++;
    sockets_.emplace(id, source);
    return id;
}

uint64_t Reactor::register_timer(TimerTarget* target) {
    uint32_t index = 0;
    if (free_timer_slots_.empty()) {
        index = static_cast<uint32_t>(timer_slots_.size());
        timer_slots_.emplace_back();
    } else {
        index = free_timer_slots_.back();
        free_timer_slots_.pop_back();
    }
    TimerSlot& slot = timer_slots_[index];
    slot.target = target;
    return (uint64_t{slot.uses} << 32) | index;
}

void Reactor::unregister_socket(uint64_t id) {
    forget_registration(id);
    sockets_.erase(id);
}

void Reactor::unregister_timer(uint64_t id) {
    if (timer_target(id) == nullptr) return;
    TimerSlot& slot = timer_slots_[static_cast<uint32_t>(id)];
    slot.target = nullptr;
    // A slot whose count of uses wraps is retired: an old id would name its next timer.
    if (++slot.uses != 0) free_timer_slots_.push_back(static_cast<uint32_t>(id));
}

TimerTarget* Reactor::timer_target(uint64_t id) const {
    const uint32_t index = static_cast<uint32_t>(id);
    if (index >= timer_slots_.size()) return nullptr;
    const TimerSlot& slot = timer_slots_[index];
    return slot.uses == (id >> 32) ? slot.target : nullptr;
}

void Reactor::close_socket(uint64_t id, SysSocket& socket) {
    forget_registration(id);
    sys_close(socket);
}

bool Reactor::alive() {
    EventLoopGuard guard(lock_);
    if (!completions_.empty() || held_ != 0) return true;
    for (const TimerSlot& slot : timer_slots_) {
        if (slot.target != nullptr && slot.target->running()) return true;
    }
    for (auto& [id, source] : sockets_) {
        if (source->interest().wants_something()) return true;
    }
    return false;
}

void Reactor::forget_registration(uint64_t id) {
    const auto found = registrations_.find(id);
    if (found == registrations_.end()) return;
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, found->second.fd, nullptr);
    registrations_.erase(found);
}

// Level-triggered registrations change only when they miss part of the interest, so a source
// that asks for the same direction again and again costs no system call. One that wants
// nothing keeps its registration until readiness nobody wants is reported (hang-ups cannot be
// masked), and then leaves the poll set: see narrow_registration.
void Reactor::update_registration(uint64_t id, const Interest& interest) {
    if (!interest.wants_something()) return;
    const uint32_t events = (interest.read ? EPOLLIN : 0u) | (interest.write ? EPOLLOUT : 0u);
    auto found = registrations_.find(id);
    if (found != registrations_.end() && found->second.fd != interest.fd) {
        forget_registration(id);
        found = registrations_.end();
    }
    if (found != registrations_.end() && (found->second.events & events) == events) return;
    epoll_event event{};
    event.events = events;
    event.data.u64 = id;
    if (found == registrations_.end()) {
        if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, interest.fd, &event) != 0) {
            panic_with_errno("event loop poll failed", errno);
        }
        registrations_.emplace(id, Registration{interest.fd, events});
    } else {
        if (epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, interest.fd, &event) != 0) {
            panic_with_errno("event loop poll failed", errno);
        }
        found->second.events = events;
    }
}

// A registration that reported readiness its source does not want shrinks to the interest,
// so that level-triggered readiness does not make every poll return.
void Reactor::narrow_registration(uint64_t id, const Interest& interest) {
    if (!interest.wants_something()) {
        forget_registration(id);
        return;
    }
    const auto found = registrations_.find(id);
    if (found == registrations_.end() || found->second.fd != interest.fd) return;
    const uint32_t events = (interest.read ? EPOLLIN : 0u) | (interest.write ? EPOLLOUT : 0u);
    epoll_event event{};
    event.events = events;
    event.data.u64 = id;
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, interest.fd, &event) != 0) {
        panic_with_errno("event loop poll failed", errno);
    }
    found->second.events = events;
}

int Reactor::next_timeout() {
    poll_deadline_ns_ = 0;
    if (!completions_.empty()) return 0;
    if (timer_heap_.empty()) {
        poll_deadline_ns_ = UINT64_MAX;
        return -1;
    }
    const uint64_t now = monotonic_now_ns();
    const uint64_t deadline = timer_heap_.earliest_deadline();
    if (deadline <= now) return 0;
    poll_deadline_ns_ = deadline;
    return poll_timeout_ms(deadline - now);
}

void Reactor::drain_wake_ups() {
    uint8_t buffer[64];
    size_t received = 0;
    Endpoint sender;
    bool has_sender = false;
    while (sys_recv_from(wake_receiver_, buffer, sizeof(buffer), received, sender, has_sender) ==
           0) {
    }
}

// Fires every entry due by one reading of the clock, entries pushed meanwhile included.
// Due firings are taken a few at a time, and what they reach is fetched before any of them
// fires: in a burst, each timer and what it resolves are cold, and waiting for them one after
// the other took most of the loop thread's time. The order of firing stays the heap's.
void Reactor::fire_due_timers() {
    if (timer_heap_.empty()) return;
    const uint64_t now = monotonic_now_ns();
    constexpr size_t kBatch = 16;
    std::array<TimerEntry, kBatch> due;
    // Registered and alive until the first firing of the batch, which may unregister some.
    std::array<const TimerTarget*, kBatch> found;
    for (;;) {
        size_t count = 0;
        size_t targets = 0;
        while (count < kBatch && !timer_heap_.empty() && timer_heap_.earliest_deadline() <= now) {
            due[count] = timer_heap_.take();
            if (const TimerTarget* target = timer_target(due[count].id)) {
                __builtin_prefetch(target);
                found[targets++] = target;
            }
            ++count;
        }
        if (count == 0) return;
        for (int step = 0; step < kTimerPrefetchSteps; ++step) {
            for (size_t i = 0; i < targets; ++i)
                found[i]->prefetch_for_fire(step);
        }
        // A firing may unregister timers of the batch: each is looked up again.
        for (size_t i = 0; i < count; ++i) {
            if (TimerTarget* target = timer_target(due[i].id)) target->fire(due[i].generation);
        }
    }
}

// What the last poll found, posted completions and due timers.
void Reactor::dispatch(const std::vector<epoll_event>& events, int count) {
    struct Ready {
        uint64_t id;
        uint32_t events;
    };
    // At most as many as the poll set holds, kept from iteration to iteration.
    thread_local std::vector<Ready> ready;
    ready.clear();
    const Dispatching dispatching;
    for (int i = 0; i < count; ++i) {
        const uint64_t id = events[i].data.u64;
        if (id == kWakeId) {
            // Cleared only after draining: a byte sent between clearing and draining would be
            // drained with the flag still set, and every later wake-up would be skipped.
            drain_wake_ups();
            wake_pending_.store(false);
            continue;
        }
        ready.push_back(Ready{id, events[i].events});
    }
    // A completion may change any source.
    if (!completions_.empty()) recheck_all_.store(true);
    while (!completions_.empty()) {
        std::unique_ptr<Completion> completion = std::move(completions_.front());
        completions_.pop_front();
        completion->complete();
    }
    fire_due_timers();
    // In ascending id order. The poll mostly reports a burst in the order its sockets became
    // ready, and a server's sockets tend to become ready in the order they were made, which is
    // that of their ids: a look costs less than a sort.
    const auto by_id = [](const Ready& a, const Ready& b) { return a.id < b.id; };
    if (!std::is_sorted(ready.begin(), ready.end(), by_id)) {
        std::sort(ready.begin(), ready.end(), by_id);
    }
    for (const Ready& r : ready)
        dispatch_ready(r.id, r.events);
}

// Reads the interests for the next poll and gives its timeout; the poll counts as running
// from here.
int Reactor::prepare_poll(std::vector<epoll_event>& events) {
    // Before the interests are read: a wake() that another thread makes without the lock
    // either is seen below or finds the poll running and sends its byte.
    polling_.store(true);
    {
        const Dispatching dispatching;
        if (recheck_all_.exchange(false)) {
            for (auto& [id, source] : sockets_)
                update_registration(id, source->interest());
        } else {
            for (const uint64_t id : interest_changed_) {
                const auto source = sockets_.find(id);
                if (source != sockets_.end()) update_registration(id, source->second->interest());
            }
        }
        interest_changed_.clear();
    }
    const int timeout = next_timeout();
    events.resize(registrations_.size() + 1);
    return timeout;
}

int Reactor::poll(std::vector<epoll_event>& events, int timeout) {
    const int count =
        epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), timeout);
    if (count >= 0) return count;
    if (errno != EINTR) panic_with_errno("event loop poll failed", errno);
    return 0;
}

int Reactor::poll_spinning_first(std::vector<epoll_event>& events, int timeout) {
    if (timeout == 0) return poll(events, 0);
    const uint64_t start = monotonic_now_ns();
    for (uint64_t now = start; now - start < kSpinNs; now = monotonic_now_ns()) {
        if (const int count = poll(events, 0); count != 0) return count;
        // The peer that answers is often woken on this core: it runs first.
        sched_yield();
    }
    if (timeout < 0) return poll(events, -1);
    const uint64_t deadline = start + static_cast<uint64_t>(timeout) * 1000000u;
    const uint64_t now = monotonic_now_ns();
    return poll(events, now >= deadline ? 0 : poll_timeout_ms(deadline - now));
}

void Reactor::leave_poll_to_nobody() {
    poller_ = Poller::Nobody;
    waiter_polls_.store(false);
    released_at_ns_ = monotonic_now_ns();
    if (hand_over_requests_ > 0 || park_deadline_ns_ > released_at_ns_ + kHandBackNs) {
        poll_changed_hands_.notify_all();
    }
}

void Reactor::park_loop_thread(std::unique_lock<EventLoopLock>& lock) {
    uint64_t sleep_ns = kHandBackNs;
    uint64_t seen_takes = poll_takes_;
    for (;;) {
        const uint64_t now = monotonic_now_ns();
        uint64_t deadline = 0;
        if (poller_ == Poller::Nobody) {
            deadline = released_at_ns_ + kHandBackNs;
            if (!timer_heap_.empty())
                deadline = std::min(deadline, timer_heap_.earliest_deadline());
            if (loop_needed_ || now >= deadline) break;
        } else {
            // A waiter polls and sees the timers; the loop thread looks again now and then,
            // more rarely while the same waiter keeps the poll.
            sleep_ns = seen_takes == poll_takes_ ? std::min(sleep_ns * 2, kMaxParkNs) : kHandBackNs;
            seen_takes = poll_takes_;
            deadline = now + sleep_ns;
        }
        park_deadline_ns_ = deadline;
        poll_changed_hands_.wait_for(lock, std::chrono::nanoseconds(deadline - now));
    }
    park_deadline_ns_ = 0;
    loop_needed_ = false;
    poller_ = Poller::LoopThread;
}

// One hold of the lock per iteration: it dispatches what the last poll found, then reads the
// interests and the timeout for the next poll. Waiters for the promises it resolved are woken
// only once the lock is free.
void Reactor::run() {
    std::vector<epoll_event> events;
    int count = 0;
    for (;;) {
        int timeout = 0;
        bool handed_over = false;
        {
            FinishedTaskBatch batch;
            EventLoopGuard guard(lock_);
            polling_.store(false);
            dispatch(events, count);
            count = 0;
            if (hand_over_requests_ > 0) {
                leave_poll_to_nobody();
                handed_over = true;
            } else {
                timeout = prepare_poll(events);
            }
        }
        if (handed_over) {
            std::unique_lock<EventLoopLock> lock(lock_);
            park_loop_thread(lock);
            continue;
        }
        count = poll(events, timeout);
    }
}

bool Reactor::poll_until_finished(const TaskObject* promise) {
    if (dispatching_here) return false;
    {
        std::unique_lock<EventLoopLock> lock(lock_);
        if (task_value(promise) != nullptr) return true;
        if (poller_ != Poller::Nobody) {
            hand_over_requests_ += 1;
            interrupt_poll();
            poll_changed_hands_.wait(
                lock, [&] { return poller_ == Poller::Nobody || task_value(promise) != nullptr; });
            hand_over_requests_ -= 1;
            if (task_value(promise) != nullptr) return true;
        }
        poller_ = Poller::Waiter;
        poll_takes_ += 1;
        waiter_polls_.store(true);
    }
    struct Polling {
        Polling() { polling_for_promise = true; }
        ~Polling() { polling_for_promise = false; }
    } const polling;
    thread_local std::vector<epoll_event> events;
    int count = 0;
    for (;;) {
        int timeout = 0;
        {
            FinishedTaskBatch batch;
            EventLoopGuard guard(lock_);
            polling_.store(false);
            dispatch(events, count);
            if (task_value(promise) != nullptr || hand_over_requests_ > 0) {
                leave_poll_to_nobody();
                return task_value(promise) != nullptr;
            }
            timeout = prepare_poll(events);
            // After the poll counts as running: a resolution from elsewhere either is seen
            // here or sees the poll and wakes it (task_finished).
            if (task_value_seq_cst(promise) != nullptr) {
                polling_.store(false);
                leave_poll_to_nobody();
                return true;
            }
        }
        count = poll_spinning_first(events, timeout);
    }
}

void Reactor::task_finished() {
    // The waiter that polls looks at its promise before it polls again.
    if (polling_for_promise || !waiter_polls_.load()) return;
    interrupt_poll();
}

// Readiness the poll reported for a socket, judged by what the source wants now: its
// registration may be wider, and the dispatch before it may have changed the source.
void Reactor::dispatch_ready(uint64_t id, uint32_t reported) {
    const auto source = sockets_.find(id);
    if (source == sockets_.end()) return;
    const Interest interest = source->second->interest();
    const bool trouble = (reported & (EPOLLERR | EPOLLHUP)) != 0;
    const bool read = interest.read && ((reported & (EPOLLIN | EPOLLPRI)) != 0 || trouble);
    const bool write = interest.write && ((reported & EPOLLOUT) != 0 || trouble);
    const bool unwanted = trouble ? !interest.wants_something()
                                  : ((reported & EPOLLIN) != 0 && !interest.read) ||
                                        ((reported & EPOLLOUT) != 0 && !interest.write);
    if (unwanted) narrow_registration(id, interest);
    if (read || write) {
        source->second->on_ready(read, write);
        interest_changed_.push_back(id);
    }
}

namespace {
std::atomic<Reactor*> started_reactor{nullptr};
}  // namespace

Reactor* started_event_loop() {
    return started_reactor.load(std::memory_order_acquire);
}

Reactor& event_loop() {
    static Reactor* const reactor = [] {
        auto* started = new Reactor();
        const int error =
            start_detached_thread(ThreadStart{"lean-event-loop", 0, run_loop, started});
        if (error != 0) {
            const std::string text =
                std::string("cannot start the event loop thread: ") + thread_error_text(error);
            lean_internal_panic(text.c_str());
        }
        started_reactor.store(started, std::memory_order_release);
        set_loop_waiting(&kLoopWaiting);
        return started;
    }();
    return *reactor;
}

}  // namespace vorpa::runtime::uv
