#include "runtime/uv/reactor.h"

#include <sys/epoll.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "runtime/core/panic.h"
#include "runtime/tasks/thread.h"

namespace vorpa::runtime::uv {
namespace {

constexpr uint64_t kWakeId = 0;
thread_local bool on_loop_thread = false;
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

}  // namespace

void EventLoopLock::lock() {
    const uint64_t caller = current_thread_id();
    std::unique_lock<std::mutex> guard(inner_);
    if (owner_ == caller) {
        ++depth_;
        return;
    }
    freed_.wait(guard, [&] { return owner_ == 0; });
    owner_ = caller;
    depth_ = 1;
}

void EventLoopLock::unlock() {
    std::unique_lock<std::mutex> guard(inner_);
    if (--depth_ != 0) return;
    owner_ = 0;
    guard.unlock();
    freed_.notify_one();
}

int poll_timeout_ms(uint64_t remaining_ns) {
    const uint64_t ms = remaining_ns / 1000000 + (remaining_ns % 1000000 != 0 ? 1 : 0);
    return ms >= static_cast<uint64_t>(kMaxTimeoutMs) ? kMaxTimeoutMs : static_cast<int>(ms);
}

uint64_t monotonic_now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

bool due_after(const TimerEntry& a, const TimerEntry& b) {
    if (a.deadline_ns != b.deadline_ns) return a.deadline_ns > b.deadline_ns;
    if (a.seq != b.seq) return a.seq > b.seq;
    if (a.id != b.id) return a.id > b.id;
    return a.generation > b.generation;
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
    // The loop thread reads every interest again before it next waits; and while a wake-up
    // byte is pending, one more changes nothing.
    if (on_loop_thread || wake_pending_.exchange(true)) return;
    const uint8_t byte = 0;
    size_t sent = 0;
    // A full buffer means wake-ups are pending already.
    (void)sys_send_to(wake_sender_, &byte, 1, nullptr, sent);
}

void Reactor::schedule_timer(uint64_t id, uint64_t generation, uint64_t delay_ns) {
    const uint64_t now = monotonic_now_ns();
    const uint64_t deadline = delay_ns > UINT64_MAX - now ? UINT64_MAX : now + delay_ns;
    timer_heap_.push_back(TimerEntry{deadline, timer_seq_++, id, generation});
    std::push_heap(timer_heap_.begin(), timer_heap_.end(), due_after);
    wake();
}

uint64_t Reactor::register_socket(PollSource* source) {
    const uint64_t id = next_id_++;
    sockets_.emplace(id, source);
    return id;
}

uint64_t Reactor::register_timer(TimerTarget* target) {
    const uint64_t id = next_id_++;
    timers_.emplace(id, target);
    return id;
}

void Reactor::unregister_socket(uint64_t id) {
    forget_registration(id);
    sockets_.erase(id);
}

void Reactor::unregister_timer(uint64_t id) {
    timers_.erase(id);
}

void Reactor::close_socket(uint64_t id, SysSocket& socket) {
    forget_registration(id);
    sys_close(socket);
}

bool Reactor::alive() {
    EventLoopGuard guard(lock_);
    if (!completions_.empty() || held_ != 0) return true;
    for (auto& [id, target] : timers_) {
        if (target->running()) return true;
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

// Level-triggered registrations change only with their interest. Hang-ups cannot be masked,
// so a source that wants nothing leaves the poll set.
void Reactor::update_registration(uint64_t id, const Interest& interest) {
    if (!interest.wants_something()) {
        forget_registration(id);
        return;
    }
    const uint32_t events = (interest.read ? EPOLLIN : 0u) | (interest.write ? EPOLLOUT : 0u);
    auto found = registrations_.find(id);
    if (found != registrations_.end() && found->second.fd != interest.fd) {
        forget_registration(id);
        found = registrations_.end();
    }
    epoll_event event{};
    event.events = events;
    event.data.u64 = id;
    if (found == registrations_.end()) {
        if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, interest.fd, &event) != 0) {
            panic_with_errno("event loop poll failed", errno);
        }
        registrations_.emplace(id, Registration{interest.fd, events});
    } else if (found->second.events != events) {
        if (epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, interest.fd, &event) != 0) {
            panic_with_errno("event loop poll failed", errno);
        }
        found->second.events = events;
    }
}

int Reactor::next_timeout() {
    if (!completions_.empty()) return 0;
    if (timer_heap_.empty()) return -1;
    const uint64_t now = monotonic_now_ns();
    const uint64_t deadline = timer_heap_.front().deadline_ns;
    return deadline <= now ? 0 : poll_timeout_ms(deadline - now);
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

void Reactor::run() {
    struct Asked {
        uint64_t id;
        Interest interest;
    };
    std::vector<Asked> asked;
    std::vector<epoll_event> events;
    struct Ready {
        uint64_t id;
        bool read;
        bool write;
    };
    std::vector<Ready> ready;
    on_loop_thread = true;
    for (;;) {
        int timeout = 0;
        {
            EventLoopGuard guard(lock_);
            asked.clear();
            for (auto& [id, source] : sockets_) {
                const Interest interest = source->interest();
                update_registration(id, interest);
                if (interest.wants_something()) asked.push_back(Asked{id, interest});
            }
            timeout = next_timeout();
        }
        events.resize(asked.size() + 1);
        int count = epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), timeout);
        if (count < 0) {
            if (errno != EINTR) panic_with_errno("event loop poll failed", errno);
            count = 0;
        }
        EventLoopGuard guard(lock_);
        ready.clear();
        for (int i = 0; i < count; ++i) {
            const uint64_t id = events[i].data.u64;
            if (id == kWakeId) {
                // Cleared only after draining: a byte sent between clearing and draining would
                // be drained with the flag still set, and every later wake-up would be skipped.
                drain_wake_ups();
                wake_pending_.store(false);
                continue;
            }
            // `asked` is in ascending id order, as the socket map is.
            const auto wanted = std::lower_bound(
                asked.begin(), asked.end(), id,
                [](const Asked& a, uint64_t wanted_id) { return a.id < wanted_id; });
            if (wanted == asked.end() || wanted->id != id) continue;
            const uint32_t r = events[i].events;
            const bool trouble = (r & (EPOLLERR | EPOLLHUP)) != 0;
            const bool read = wanted->interest.read && ((r & (EPOLLIN | EPOLLPRI)) != 0 || trouble);
            const bool write = wanted->interest.write && ((r & EPOLLOUT) != 0 || trouble);
            if (read || write) ready.push_back(Ready{id, read, write});
        }
        while (!completions_.empty()) {
            std::unique_ptr<Completion> completion = std::move(completions_.front());
            completions_.pop_front();
            completion->complete();
        }
        const uint64_t now = monotonic_now_ns();
        while (!timer_heap_.empty() && timer_heap_.front().deadline_ns <= now) {
            std::pop_heap(timer_heap_.begin(), timer_heap_.end(), due_after);
            const TimerEntry entry = timer_heap_.back();
            timer_heap_.pop_back();
            const auto target = timers_.find(entry.id);
            if (target != timers_.end()) target->second->fire(entry.generation);
        }
        std::sort(ready.begin(), ready.end(),
                  [](const Ready& a, const Ready& b) { return a.id < b.id; });
        for (const Ready& r : ready) {
            const auto source = sockets_.find(r.id);
            if (source != sockets_.end()) source->second->on_ready(r.read, r.write);
        }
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
        return started;
    }();
    return *reactor;
}

}  // namespace vorpa::runtime::uv
