// Several threads at once on the event loop: timers, UDP datagrams between their own sockets
// and a TCP connection each, a bounded number of rounds. Built with ThreadSanitizer. Workers
// only record what went wrong and the main thread prints it: GoogleTest's assertions are not
// safe to fail from several threads at once.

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

bool tcp_round(Failures& failures) {
    Owned owned;
    vorpa_obj listener = owned.keep(failures.ok_value(vorpa_lean_uv_tcp_new(), "tcp new"));
    vorpa_obj client = owned.keep(failures.ok_value(vorpa_lean_uv_tcp_new(), "tcp new"));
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
    vorpa_obj server = vorpa_ctor_get(outcome, 0);
    // A receive that fills its buffer makes the next one try the socket at once, on this
    // thread, while the loop may be reading other sockets.
    return failures.succeeded(vorpa_lean_uv_tcp_send(client, chunks({"hello, sixteen b"})),
                              "tcp send") &&
           failures.succeeded(vorpa_lean_uv_tcp_recv(server, 16), "tcp recv") &&
           failures.succeeded(vorpa_lean_uv_tcp_send(client, chunks({"again"})), "tcp send") &&
           failures.succeeded(vorpa_lean_uv_tcp_recv(server, 16), "tcp recv");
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
    std::printf("%d failed rounds\n", total);
    return total == 0 ? 0 : 1;
}
