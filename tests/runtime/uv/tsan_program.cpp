// Several threads at once on the event loop: timers, UDP datagrams between their own sockets
// and a TCP connection each, a bounded number of rounds. Built with ThreadSanitizer.

#include <cstdio>
#include <thread>
#include <vector>

#include "tests/runtime/uv/uv_test_support.h"

using namespace vorpa::runtime;
using namespace vorpa::runtime::uv;
using namespace vorpa::runtime::uv::test;

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 10;

bool await_ok(vorpa_obj promise) {
    vorpa_obj outcome = await_outcome(promise);
    const bool ok = outcome != nullptr && (vorpa_is_scalar(outcome) || outcome_is_ok(outcome));
    if (outcome != nullptr) vorpa_dec(outcome);
    return ok;
}

bool timer_round() {
    vorpa_obj timer = ok_value_consumed(vorpa_lean_uv_timer_mk(1, 0));
    vorpa_obj promise = promise_of(vorpa_lean_uv_timer_next(timer));
    const bool ok = wait_resolved(promise);
    vorpa_dec(promise);
    vorpa_dec(timer);
    return ok;
}

bool udp_round() {
    vorpa_obj a = ok_value_consumed(vorpa_lean_uv_udp_new());
    vorpa_obj local = socket_address("127.0.0.1", 0);
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_udp_bind(a, local)));
    vorpa_obj name = ok_value_consumed(vorpa_lean_uv_udp_getsockname(a));
    vorpa_obj received = promise_of(vorpa_lean_uv_udp_recv(a, 16));
    vorpa_obj b = ok_value_consumed(vorpa_lean_uv_udp_new());
    vorpa_obj destination = option_some(name);
    const bool sent =
        await_ok(promise_of(vorpa_lean_uv_udp_send(b, chunks({"ping"}), destination)));
    const bool ok = sent && await_ok(received);
    vorpa_dec(destination);
    vorpa_dec(b);
    vorpa_dec(local);
    vorpa_dec(a);
    return ok;
}

bool tcp_round() {
    vorpa_obj listener = ok_value_consumed(vorpa_lean_uv_tcp_new());
    vorpa_obj local = socket_address("127.0.0.1", 0);
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_tcp_bind(listener, local)));
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_tcp_listen(listener, 4)));
    vorpa_obj name = ok_value_consumed(vorpa_lean_uv_tcp_getsockname(listener));
    vorpa_obj accepted = promise_of(vorpa_lean_uv_tcp_accept(listener));
    vorpa_obj client = ok_value_consumed(vorpa_lean_uv_tcp_new());
    bool ok = await_ok(promise_of(vorpa_lean_uv_tcp_connect(client, name)));
    vorpa_obj outcome = await_outcome(accepted);
    ok = ok && outcome_is_ok(outcome);
    if (ok) {
        vorpa_obj server = vorpa_ctor_get(outcome, 0);
        ok = await_ok(promise_of(vorpa_lean_uv_tcp_send(client, chunks({"hello"})))) &&
             await_ok(promise_of(vorpa_lean_uv_tcp_recv(server, 16)));
    }
    if (outcome != nullptr) vorpa_dec(outcome);
    vorpa_dec(client);
    vorpa_dec(name);
    vorpa_dec(local);
    vorpa_dec(listener);
    return ok;
}

}  // namespace

int main() {
    vorpa::test::register_stub_exports();
    ensure_task_manager();
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < kRounds; ++round) {
                failures[t] += !timer_round() + !udp_round() + !tcp_round();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    int total = 0;
    for (const int f : failures)
        total += f;
    std::printf("%d failed rounds\n", total);
    return total == 0 ? 0 : 1;
}
