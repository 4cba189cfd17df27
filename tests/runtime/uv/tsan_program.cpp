// Several threads at once on the event loop: timers, UDP datagrams between their own sockets
// and a TCP connection each, a bounded number of rounds; then one TCP socket every thread sends
// on at once. Built with ThreadSanitizer. Workers only record what went wrong and the main
// thread prints it: GoogleTest's assertions are not safe to fail from several threads at once.

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/runtime/uv/uv_test_support.h"

using namespace vorpa::runtime;
using namespace vorpa::runtime::uv;
using namespace vorpa::runtime::uv::test;

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 10;

// What one worker saw go wrong, in order.
struct Failures {
    std::vector<std::string> messages;

    // The value of an IO result (consumed) with a reference of its own; null after a failure.
    vorpa_obj ok_value(vorpa_obj result, const char* what) {
        if (vorpa_obj_tag(result) != 0) {
            messages.push_back(std::string(what) + ": an IO failure: " + error_message(result));
            vorpa_dec(result);
            return nullptr;
        }
        vorpa_obj value = vorpa_ctor_get(result, 0);
        vorpa_inc(value);
        vorpa_dec(result);
        return value;
    }

    // Whether the promise (borrowed) was resolved in time.
    bool resolved(vorpa_obj promise, const char* what) {
        if (wait_resolved(promise)) return true;
        messages.push_back(std::string(what) + ": the promise was not resolved in time");
        return false;
    }

    // The outcome of the promise (consumed) with a reference of its own; null when it was
    // not resolved in time, and then the promise keeps its reference, as the loop may still
    // resolve it.
    vorpa_obj outcome(vorpa_obj promise, const char* what) {
        if (!resolved(promise, what)) return nullptr;
        vorpa_obj value = outcome_of(promise);
        vorpa_inc(value);
        vorpa_dec(promise);
        return value;
    }

    // Whether the promise (consumed) was resolved with a unit or a successful outcome.
    bool resolved_ok(vorpa_obj promise, const char* what) {
        vorpa_obj value = outcome(promise, what);
        if (value == nullptr) return false;
        const bool ok = vorpa_is_scalar(value) || outcome_is_ok(value);
        if (!ok) messages.push_back(std::string(what) + ": failed: " + error_message(value));
        vorpa_dec(value);
        return ok;
    }

    // Whether the operation whose promise an IO result holds (consumed) started and succeeded.
    bool succeeded(vorpa_obj result, const char* what) {
        vorpa_obj promise = ok_value(result, what);
        return promise != nullptr && resolved_ok(promise, what);
    }
};

bool timer_round(Failures& failures) {
    vorpa_obj timer = failures.ok_value(vorpa_lean_uv_timer_mk(1, 0), "timer");
    if (timer == nullptr) return false;
    vorpa_obj promise = failures.ok_value(vorpa_lean_uv_timer_next(timer), "timer next");
    const bool ok = promise != nullptr && failures.resolved(promise, "timer next");
    if (promise != nullptr) vorpa_dec(promise);
    vorpa_dec(timer);
    return ok;
}

// What a round holds, dropped in reverse order however the round ends.
struct Owned {
    std::vector<vorpa_obj> objects;

    vorpa_obj keep(vorpa_obj object) {
        if (object != nullptr) objects.push_back(object);
        return object;
    }
    ~Owned() {
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            vorpa_dec(*it);
    }
};

// Each datagram names its thread and round, so that one that reaches another thread's socket
// is seen.
bool udp_round(Failures& failures, const std::string& payload) {
    Owned owned;
    vorpa_obj a = owned.keep(failures.ok_value(vorpa_lean_uv_udp_new(), "udp new"));
    vorpa_obj b = owned.keep(failures.ok_value(vorpa_lean_uv_udp_new(), "udp new"));
    vorpa_obj local = owned.keep(socket_address("127.0.0.1", 0));
    if (a == nullptr || b == nullptr) return false;
    if (!owned.keep(failures.ok_value(vorpa_lean_uv_udp_bind(a, local), "udp bind"))) return false;
    vorpa_obj name = failures.ok_value(vorpa_lean_uv_udp_getsockname(a), "udp name");
    if (name == nullptr) return false;
    vorpa_obj destination = owned.keep(option_some(name));
    vorpa_obj received = failures.ok_value(vorpa_lean_uv_udp_recv(a, 64), "udp recv");
    if (received == nullptr) return false;
    if (!failures.succeeded(vorpa_lean_uv_udp_send(b, chunks({payload}), destination),
                            "udp send")) {
        vorpa_dec(received);
        return false;
    }
    vorpa_obj outcome = owned.keep(failures.outcome(received, "udp recv"));
    if (outcome == nullptr) return false;
    if (!outcome_is_ok(outcome)) {
        failures.messages.push_back("udp recv: failed: " + error_message(outcome));
        return false;
    }
    const std::string got = bytes_of(vorpa_ctor_get(vorpa_ctor_get(outcome, 0), 0));
    if (got == payload) return true;
    failures.messages.push_back("udp recv: got \"" + got + "\" instead of \"" + payload + "\"");
    return false;
}

// A connection between two sockets of ours, kept by `owned`: false after a failure.
bool tcp_pair(Failures& failures, Owned& owned, vorpa_obj& client, vorpa_obj& server) {
    vorpa_obj listener = owned.keep(failures.ok_value(vorpa_lean_uv_tcp_new(), "tcp new"));
    client = owned.keep(failures.ok_value(vorpa_lean_uv_tcp_new(), "tcp new"));
    vorpa_obj local = owned.keep(socket_address("127.0.0.1", 0));
    if (listener == nullptr || client == nullptr) return false;
    if (!owned.keep(failures.ok_value(vorpa_lean_uv_tcp_bind(listener, local), "tcp bind")) ||
        !owned.keep(failures.ok_value(vorpa_lean_uv_tcp_listen(listener, 4), "tcp listen"))) {
        return false;
    }
    vorpa_obj name =
        owned.keep(failures.ok_value(vorpa_lean_uv_tcp_getsockname(listener), "tcp name"));
    if (name == nullptr) return false;
    vorpa_obj accepted = failures.ok_value(vorpa_lean_uv_tcp_accept(listener), "tcp accept");
    if (accepted == nullptr) return false;
    const bool connected =
        failures.succeeded(vorpa_lean_uv_tcp_connect(client, name), "tcp connect");
    vorpa_obj outcome = owned.keep(failures.outcome(accepted, "tcp accept"));
    if (outcome == nullptr || !connected) return false;
    if (!outcome_is_ok(outcome)) {
        failures.messages.push_back("tcp accept: failed: " + error_message(outcome));
        return false;
    }
    server = vorpa_ctor_get(outcome, 0);
    return true;
}

bool tcp_round(Failures& failures) {
    Owned owned;
    vorpa_obj client = nullptr;
    vorpa_obj server = nullptr;
    if (!tcp_pair(failures, owned, client, server)) return false;
    // A receive that fills its buffer makes the next one try the socket at once, on this
    // thread, while the loop may be reading other sockets.
    return failures.succeeded(vorpa_lean_uv_tcp_send(client, chunks({"hello, sixteen b"})),
                              "tcp send") &&
           failures.succeeded(vorpa_lean_uv_tcp_recv(server, 16), "tcp recv") &&
           failures.succeeded(vorpa_lean_uv_tcp_send(client, chunks({"again"})), "tcp send") &&
           failures.succeeded(vorpa_lean_uv_tcp_recv(server, 16), "tcp recv");
}

// Every thread sends on one socket at once: one writes without the lock while the others
// queue behind it and the loop writes what they queued. All the bytes arrive.
bool shared_socket_round(Failures& failures) {
    constexpr int kSends = 4;
    constexpr size_t kSize = 256 * 1024;
    Owned owned;
    vorpa_obj client = nullptr;
    vorpa_obj server = nullptr;
    if (!tcp_pair(failures, owned, client, server)) return false;
    std::vector<Failures> sender_failures(kThreads);
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([t, client, &sender_failures] {
            const std::string bytes(kSize, static_cast<char>('a' + t));
            for (int i = 0; i < kSends; ++i) {
                if (!sender_failures[t].succeeded(vorpa_lean_uv_tcp_send(client, chunks({bytes})),
                                                  "shared tcp send")) {
                    return;
                }
            }
        });
    }
    std::string received;
    while (received.size() < kThreads * kSends * kSize) {
        vorpa_obj promise = failures.ok_value(vorpa_lean_uv_tcp_recv(server, 1 << 16), "tcp recv");
        vorpa_obj outcome = promise == nullptr ? nullptr : failures.outcome(promise, "tcp recv");
        if (outcome == nullptr) break;
        const bool ok = outcome_is_ok(outcome) && !vorpa_is_scalar(vorpa_ctor_get(outcome, 0));
        if (ok) received += bytes_of(vorpa_ctor_get(vorpa_ctor_get(outcome, 0), 0));
        vorpa_dec(outcome);
        if (!ok) {
            failures.messages.push_back("shared tcp recv: failed or ended early");
            break;
        }
    }
    for (std::thread& sender : senders)
        sender.join();
    for (Failures& sender : sender_failures)
        failures.messages.insert(failures.messages.end(), sender.messages.begin(),
                                 sender.messages.end());
    for (int t = 0; t < kThreads; ++t) {
        const auto count =
            static_cast<size_t>(std::count(received.begin(), received.end(), 'a' + t));
        if (count != kSends * kSize) {
            failures.messages.push_back("shared tcp: thread " + std::to_string(t) + " sent " +
                                        std::to_string(kSends * kSize) + " bytes, " +
                                        std::to_string(count) + " arrived");
        }
    }
    return failures.messages.empty();
}

}  // namespace

int main() {
    vorpa::test::register_stub_exports();
    ensure_task_manager();
    std::vector<std::thread> threads;
    std::vector<Failures> failures(kThreads);
    std::vector<int> failed_rounds(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures, &failed_rounds] {
            for (int round = 0; round < kRounds; ++round) {
                failed_rounds[t] +=
                    !timer_round(failures[t]) +
                    !udp_round(failures[t], std::to_string(t) + "/" + std::to_string(round)) +
                    !tcp_round(failures[t]);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    int total = 0;
    for (int t = 0; t < kThreads; ++t) {
        total += failed_rounds[t];
        for (const std::string& message : failures[t].messages)
            std::printf("thread %d: %s\n", t, message.c_str());
    }
    Failures shared;
    total += !shared_socket_round(shared);
    for (const std::string& message : shared.messages)
        std::printf("shared socket: %s\n", message.c_str());
    std::printf("%d failed rounds\n", total);
    return total == 0 ? 0 : 1;
}
