#include "runtime/uv/reactor.h"

#include <sys/epoll.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "runtime/core/panic.h"
#include "runtime/tasks/task_manager.h"
#include "runtime/tasks/thread.h"

namespace vorpa::runtime::uv {
namespace {

constexpr uint64_t kWakeId = 0;
thread_local bool on_loop_thread = false;
constexpr int kMaxTimeoutMs = 2147483647;

// due_after as a type of its own, so the heap's algorithms inline it.
constexpr auto kDueAfter = [](const TimerEntry& a, const TimerEntry& b) { return due_after(a, b); };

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

}  // namespace

int poll_timeout_ms(uint64_t remaining_ns) {
    const uint64_t ms = remaining_ns / 1000000 + (remaining_ns % 1000000 != 0 ? 1 : 0);
    return ms >= static_cast<uint64_t>(kMaxTimeoutMs) ? kMaxTimeoutMs : static_cast<int>(ms);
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
    }
    wake();
}

void Reactor::wake() {
    // The loop thread reads every interest again before it next waits, and so does a loop
    // that is not polling; while a wake-up byte is pending, one more changes nothing.
    if (on_loop_thread || !polling_.load() || wake_pending_.exchange(true)) return;
    const uint8_t byte = 0;
    size_t sent = 0;
    // A full buffer means wake-ups are pending already.
    (void)sys_send_to(wake_sender_, &byte, 1, nullptr, sent);
}

void Reactor::schedule_timer(uint64_t id, uint64_t generation, uint64_t delay_ns) {
    const uint64_t now = monotonic_now_ns();
    const uint64_t deadline = delay_ns > UINT64_MAX - now ? UINT64_MAX : now + delay_ns;
    timer_heap_.push_back(TimerEntry{deadline, timer_seq_++, id, generation});
    std::push_heap(timer_heap_.begin(), timer_heap_.end(), kDueAfter);
    // The running poll returns by itself at its deadline, not before it.
    if (deadline < poll_deadline_ns_) wake();
}

void Reactor::wake_for(uint64_t id, const Interest& interest) {
    const auto found = registrations_.find(id);
    const uint32_t wanted = (interest.read ? EPOLLIN : 0u) | (interest.write ? EPOLLOUT : 0u);
    if (found != registrations_.end() && found->second.fd == interest.fd &&
        (found->second.events & wanted) == wanted) {
        return;
    }
    wake();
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
    const uint64_t deadline = timer_heap_.front().deadline_ns;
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
void Reactor::fire_due_timers() {
    if (timer_heap_.empty()) return;
    const uint64_t now = monotonic_now_ns();
    while (!timer_heap_.empty() && timer_heap_.front().deadline_ns <= now) {
        std::pop_heap(timer_heap_.begin(), timer_heap_.end(), kDueAfter);
        const TimerEntry entry = timer_heap_.back();
        timer_heap_.pop_back();
        if (TimerTarget* target = timer_target(entry.id)) target->fire(entry.generation);
    }
}

// One hold of the lock per iteration: it dispatches what the last poll found, then reads the
// interests and the timeout for the next poll. Waiters for the promises it resolved are woken
// only once the lock is free.
void Reactor::run() {
    std::vector<epoll_event> events;
    struct Ready {
        uint64_t id;
        uint32_t events;
    };
    std::vector<Ready> ready;
    on_loop_thread = true;
    int count = 0;
    for (;;) {
        int timeout = 0;
        {
            FinishedTaskBatch batch;
            EventLoopGuard guard(lock_);
            polling_.store(false);
            ready.clear();
            for (int i = 0; i < count; ++i) {
                const uint64_t id = events[i].data.u64;
                if (id == kWakeId) {
                    // Cleared only after draining: a byte sent between clearing and draining
                    // would be drained with the flag still set, and every later wake-up would
                    // be skipped.
                    drain_wake_ups();
                    wake_pending_.store(false);
                    continue;
                }
                ready.push_back(Ready{id, events[i].events});
            }
            while (!completions_.empty()) {
                std::unique_ptr<Completion> completion = std::move(completions_.front());
                completions_.pop_front();
                completion->complete();
            }
            fire_due_timers();
            std::sort(ready.begin(), ready.end(),
                      [](const Ready& a, const Ready& b) { return a.id < b.id; });
            for (const Ready& r : ready)
                dispatch_ready(r.id, r.events);

            for (auto& [id, source] : sockets_)
                update_registration(id, source->interest());
            timeout = next_timeout();
            events.resize(registrations_.size() + 1);
            polling_.store(true);
        }
        count = epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), timeout);
        if (count < 0) {
            if (errno != EINTR) panic_with_errno("event loop poll failed", errno);
            count = 0;
        }
    }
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
    if (read || write) source->second->on_ready(read, write);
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
        return started;
    }();
    return *reactor;
}

}  // namespace vorpa::runtime::uv
