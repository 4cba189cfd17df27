// The event loop beside libuv in one run: a TCP echo server on the runtime's primitives and
// one on libuv, driven by the same blocking loopback client (throughput with 1 MiB blocks,
// latency with 64-byte round trips); 1,000 concurrent connections echoing 64-byte messages,
// served on our side as a server written in Lean would, by a task per received message; and
// 10^5 one-shot timers on each. The ratios printed after the table are libuv's time over
// ours: 1.0 or more means ours is as fast.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <uv.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/runtime/background_load.h"
#include "bench/runtime/ratio_reporter.h"
#include "runtime/core/object.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/io/io_result.h"
#include "runtime/tasks/task_manager.h"
#include "runtime/uv/address.h"
#include "runtime/values/array.h"
#include "runtime/values/scalar_array.h"

namespace {

using namespace vorpa::runtime;
using namespace vorpa::runtime::uv;

constexpr size_t kBlock = 1 << 20;
constexpr size_t kSmall = 64;
constexpr int kTimers = 100000;
constexpr int kConnections = 1000;

// Takes field 0 of an IO result and increments it before dropping the result, so the value
// outlives the result with a reference of its own.
vorpa_obj ok_value(vorpa_obj result) {
    vorpa_obj value = vorpa_ctor_get(result, 0);
    vorpa_inc(value);
    vorpa_dec(result);
    return value;
}

// The outcome of a promise (consumed), with a reference of its own.
vorpa_obj await(vorpa_obj promise) {
    // The outcome is field 0 of the promise's task value; it is incremented before the promise is
    // dropped for the same reason.
    vorpa_obj outcome = vorpa_ctor_get(task_get(as<PromiseObject>(promise)->task), 0);
    vorpa_inc(outcome);
    vorpa_dec(promise);
    return outcome;
}

// Port 0 lets the system pick a free port; callers read the real one back with getsockname.
vorpa_obj loopback(uint16_t port) {
    Endpoint endpoint;
    endpoint.address = {127, 0, 0, 1};
    endpoint.port = port;
    return endpoint_to_value(endpoint);
}

// The bytes of a receive's outcome (consumed), with a reference of their own; null at the
// end of the stream or on an error.
vorpa_obj received_bytes(vorpa_obj received) {
    vorpa_obj chunk = vorpa_ctor_get(received, 0);
    vorpa_obj bytes = nullptr;
    // Only a tag-1 outcome whose chunk is not a scalar yields bytes; any other outcome returns
    // null and ends the caller's loop.
    if (vorpa_obj_tag(received) == 1 && !vorpa_is_scalar(chunk)) {
        bytes = vorpa_ctor_get(chunk, 0);
        vorpa_inc(bytes);
    }
    vorpa_dec(received);
    return bytes;
}

// A loopback listener whose accepting thread hands each connection (borrowed, with
// TCP_NODELAY set) to `serve`; returns its port.
template <class Serve>
uint16_t start_runtime_server(uint32_t backlog, Serve serve) {
    ensure_task_manager();
    vorpa_obj listener = ok_value(vorpa_lean_uv_tcp_new());
    vorpa_obj address = loopback(0);
    vorpa_dec(ok_value(vorpa_lean_uv_tcp_bind(listener, address)));
    vorpa_dec(ok_value(vorpa_lean_uv_tcp_listen(listener, backlog)));
    vorpa_obj name = ok_value(vorpa_lean_uv_tcp_getsockname(listener));
    const uint16_t port = endpoint_from_value(name).port;
    vorpa_dec(name);
    vorpa_dec(address);
    // The thread captures the listener and serve by value and is detached; the listener is never
    // dropped, so the server lasts as long as the process.
    std::thread([listener, serve] {
        for (;;) {
            vorpa_obj accepted = await(ok_value(vorpa_lean_uv_tcp_accept(listener)));
            vorpa_obj connection = vorpa_ctor_get(accepted, 0);
            vorpa_dec(ok_value(vorpa_lean_uv_tcp_nodelay(connection)));
            // serve only borrows the connection; accepted still holds it until it is dropped after
            // serve returns.
            serve(connection);
            vorpa_dec(accepted);
        }
    }).detach();
    return port;
}

// Echoes every connection it accepts until the connection ends, one at a time.
uint16_t start_runtime_echo() {
    // With one connection served at a time, the next connection is accepted only when this one's
    // stream ends.
    return start_runtime_server(16, [](vorpa_obj connection) {
        while (vorpa_obj bytes =
                   received_bytes(await(ok_value(vorpa_lean_uv_tcp_recv(connection, 1 << 16))))) {
            // The chunk is sent back wrapped in an array; the send's value is dropped, not
            // awaited.
            vorpa_dec(ok_value(vorpa_lean_uv_tcp_send(connection, array_from_vector({bytes}))));
        }
    });
}

// The many-connection server: every received message maps to a task (kept alive by itself,
// as IO.mapTask's are) that sends it back and receives the next one.
vorpa_obj serve_received(vorpa_obj connection, vorpa_obj received, vorpa_obj world);

// Receives up to 64 KiB, turns the promise into a task with result_opt, and maps serve_received
// over it: an arity-3 closure with the connection as its one fixed argument, so it is applied to
// the received option and the world.
void receive_next(vorpa_obj connection) {
    vorpa_obj promise = ok_value(vorpa_lean_uv_tcp_recv(connection, 1 << 16));
    vorpa_obj result = vorpa_lean_io_promise_result_opt(promise);
    vorpa_dec(promise);
    vorpa_obj step = vorpa_alloc_closure(reinterpret_cast<void*>(serve_received), 3, 1);
    // No increment here: the caller's reference to the connection passes into the closure, so each
    // connection's chain holds exactly one.
    vorpa_closure_set(step, 0, connection);
    vorpa_dec(ok_value(vorpa_lean_io_map_task(step, result, vorpa_box(0), 0)));
}

// `received` is the promise's value: `some` of the receive's outcome.
vorpa_obj serve_received(vorpa_obj connection, vorpa_obj received, vorpa_obj) {
    vorpa_obj outcome = vorpa_ctor_get(received, 0);
    vorpa_inc(outcome);
    vorpa_dec(received);
    vorpa_obj bytes = received_bytes(outcome);
    // End of stream or error: the chain's reference is dropped and no further receive is started.
    if (bytes == nullptr) {
        vorpa_dec(connection);
        return io_result_ok(vorpa_box(0));
    }
    vorpa_dec(ok_value(vorpa_lean_uv_tcp_send(connection, array_from_vector({bytes}))));
    // The reference given to this step passes on to the next step's closure, so nothing is
    // decremented here.
    receive_next(connection);
    return io_result_ok(vorpa_box(0));
}

uint16_t start_runtime_task_echo() {
    return start_runtime_server(1024, [](vorpa_obj connection) {
        // serve only borrows, and the accepting thread drops accepted after serve returns, so the
        // chain takes its own reference first.
        vorpa_inc(connection);
        receive_next(connection);
    });
}

struct UvConnection {
    // The handle comes first so the uv_handle_t pointer in callbacks can be cast back to the whole
    // UvConnection.
    uv_tcp_t handle;
    char buffer[1 << 16];
};

void uv_echo_read(uv_stream_t* stream, ssize_t count, const uv_buf_t* buffer) {
    // A negative count covers end of stream and errors; the connection is freed in the close
    // callback, since libuv needs the handle until then.
    if (count < 0) {
        uv_close(reinterpret_cast<uv_handle_t*>(stream),
                 [](uv_handle_t* h) { delete reinterpret_cast<UvConnection*>(h); });
        return;
    }
    // A zero count carries no data and does not end the stream in libuv, so nothing is written.
    if (count == 0) return;
    auto* request = new uv_write_t;
    // The read buffer is reused by the next read while this write may still be pending, so the
    // bytes are copied; the write callback frees the copy and the request.
    char* copy = new char[static_cast<size_t>(count)];
    std::memcpy(copy, buffer->base, static_cast<size_t>(count));
    request->data = copy;
    const uv_buf_t out = uv_buf_init(copy, static_cast<unsigned>(count));
    uv_write(request, stream, &out, 1, [](uv_write_t* r, int) {
        delete[] static_cast<char*>(r->data);
        delete r;
    });
}

uint16_t start_libuv_echo() {
    auto* loop = new uv_loop_t;
    uv_loop_init(loop);
    auto* server = new uv_tcp_t;
    uv_tcp_init(loop, server);
    sockaddr_in address{};
    uv_ip4_addr("127.0.0.1", 0, &address);
    uv_tcp_bind(server, reinterpret_cast<sockaddr*>(&address), 0);
    uv_listen(reinterpret_cast<uv_stream_t*>(server), 16, [](uv_stream_t* s, int) {
        auto* connection = new UvConnection;
        uv_tcp_init(s->loop, &connection->handle);
        uv_accept(s, reinterpret_cast<uv_stream_t*>(&connection->handle));
        uv_tcp_nodelay(&connection->handle, 1);
        uv_read_start(
            reinterpret_cast<uv_stream_t*>(&connection->handle),
            [](uv_handle_t* h, size_t, uv_buf_t* b) {
                auto* c = reinterpret_cast<UvConnection*>(h);
                *b = uv_buf_init(c->buffer, sizeof(c->buffer));
            },
            uv_echo_read);
    });
    sockaddr_in bound{};
    int length = sizeof(bound);
    uv_tcp_getsockname(server, reinterpret_cast<sockaddr*>(&bound), &length);
    // All handles are set up before the loop starts on its own detached thread, because a libuv
    // loop is not thread-safe; the loop and server are never freed.
    std::thread([loop] { uv_run(loop, UV_RUN_DEFAULT); }).detach();
    return ntohs(bound.sin_port);
}

int connect_client(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    const int one = 1;
    // TCP_NODELAY keeps Nagle's algorithm from holding back the 64-byte messages.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

// Sends `size` bytes and reads them back, writing and reading at once so neither side stalls.
void round_trip(int fd, const std::vector<char>& out, std::vector<char>& in) {
    size_t sent = 0, received = 0;
    while (received < out.size()) {
        if (sent < out.size()) {
            // Sends are non-blocking and at most 64 KiB each, so a full socket buffer falls
            // through to reading instead of stalling while the server waits for its echo to be
            // read.
            const ssize_t n =
                send(fd, out.data() + sent, std::min<size_t>(out.size() - sent, 1 << 16),
                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) sent += static_cast<size_t>(n);
        }
        // The read blocks only once everything is sent; before that it is non-blocking, and a
        // failed read (n < 0) simply loops.
        const ssize_t n = recv(fd, in.data() + received, in.size() - received,
                               sent < out.size() ? MSG_DONTWAIT : 0);
        if (n > 0) received += static_cast<size_t>(n);
        // The peer closed the connection; stop rather than spin.
        if (n == 0) return;
    }
}

uint16_t echo_port(bool libuv) {
    // Function-local statics start each server once, on first use, with thread-safe
    // initialization.
    static const uint16_t ours = start_runtime_echo();
    static const uint16_t theirs = start_libuv_echo();
    return libuv ? theirs : ours;
}

// The first argument picks the server: 0 ours, 1 libuv's.
void both_servers_at_each_load(benchmark::internal::Benchmark* b) {
    vorpa::bench::at_each_load_after(b, "", {0, 1});
}

void BM_EchoThroughput(benchmark::State& state) {
    const vorpa::bench::BackgroundLoad load(state.range(1));
    // The first argument picks the server (1 is libuv); the second is the load level.
    const int fd = connect_client(echo_port(state.range(0) == 1));
    std::vector<char> out(kBlock, 'x'), in(kBlock);
    for (auto _ : state)
        round_trip(fd, out, in);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
    // The runtime echo serves one connection at a time, so closing this one lets it accept the
    // next benchmark's connection.
    close(fd);
}
BENCHMARK(BM_EchoThroughput)->UseRealTime()->Apply(both_servers_at_each_load);

void BM_EchoLatency(benchmark::State& state) {
    const vorpa::bench::BackgroundLoad load(state.range(1));
    const int fd = connect_client(echo_port(state.range(0) == 1));
    std::vector<char> out(kSmall, 'x'), in(kSmall);
    for (auto _ : state)
        round_trip(fd, out, in);
    close(fd);
}
BENCHMARK(BM_EchoLatency)->UseRealTime()->Apply(both_servers_at_each_load);

// Opened once per server and kept: the clients of the many-connection case.
const std::vector<int>& many_clients(bool libuv) {
    // The clients are kept across runs; our side gets its own task-per-message server, started
    // with a backlog of 1,024 so that the 1,000 connects do not overrun the listen queue.
    static const std::vector<int> ours = [] {
        const uint16_t port = start_runtime_task_echo();
        std::vector<int> fds;
        for (int i = 0; i < kConnections; ++i)
            fds.push_back(connect_client(port));
        return fds;
    }();
    static const std::vector<int> theirs = [] {
        std::vector<int> fds;
        for (int i = 0; i < kConnections; ++i)
            fds.push_back(connect_client(echo_port(true)));
        return fds;
    }();
    return libuv ? theirs : ours;
}

// Every connection sends a 64-byte message, then every echo is read back.
void BM_EchoManyConnections(benchmark::State& state) {
    const vorpa::bench::BackgroundLoad load(state.range(1));
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // With 1,000 connections the soft limit must reach 4,064; it is raised up to the hard limit,
    // and the run is skipped if that is too low.
    if (files.rlim_cur < 4 * kConnections + 64) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4 * kConnections + 64);
        setrlimit(RLIMIT_NOFILE, &files);
        if (files.rlim_cur < 4 * kConnections + 64) {
            state.SkipWithError("too few file descriptors for the connections");
            return;
        }
    }
    // Called after the limit check, because the first call opens all the clients.
    const std::vector<int>& clients = many_clients(state.range(0) == 1);
    char out[kSmall] = {};
    char in[kSmall];
    for (auto _ : state) {
        // All 1,000 messages are sent before any echo is read, so every connection has a message
        // in flight at once.
        for (int fd : clients) {
            if (send(fd, out, sizeof out, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof out)) {
                state.SkipWithError("send failed");
            }
        }
        for (int fd : clients) {
            size_t received = 0;
            // A recv may return only part of the 64 bytes, so it loops until the whole message has
            // arrived.
            while (received < sizeof in) {
                const ssize_t n = recv(fd, in + received, sizeof in - received, 0);
                if (n <= 0) {
                    state.SkipWithError("connection lost");
                    break;
                }
                received += static_cast<size_t>(n);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kConnections);
}
BENCHMARK(BM_EchoManyConnections)->UseRealTime()->Apply(both_servers_at_each_load);

void BM_Timers(benchmark::State& state) {
    const vorpa::bench::BackgroundLoad load(state.range(0));
    ensure_task_manager();
    for (auto _ : state) {
        std::vector<vorpa_obj> timers, promises;
        timers.reserve(kTimers);
        promises.reserve(kTimers);
        for (int i = 0; i < kTimers; ++i) {
            // Timeouts cycle through 0 to 9 ms; the repeat of 0 makes each timer one-shot.
            timers.push_back(ok_value(vorpa_lean_uv_timer_mk(static_cast<uint64_t>(i % 10), 0)));
            promises.push_back(ok_value(vorpa_lean_uv_timer_next(timers.back())));
        }
        for (vorpa_obj promise : promises)
            vorpa_dec(await(promise));
        for (vorpa_obj timer : timers)
            vorpa_dec(timer);
    }
}
BENCHMARK(BM_Timers)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(vorpa::bench::at_each_load);

void BM_LibuvTimers(benchmark::State& state) {
    const vorpa::bench::BackgroundLoad load(state.range(0));
    uv_loop_t loop;
    uv_loop_init(&loop);
    // The timers are allocated once and re-initialized each iteration after being closed.
    std::vector<uv_timer_t> timers(kTimers);
    for (auto _ : state) {
        for (int i = 0; i < kTimers; ++i) {
            uv_timer_init(&loop, &timers[static_cast<size_t>(i)]);
            uv_timer_start(
                &timers[static_cast<size_t>(i)], [](uv_timer_t*) {}, static_cast<uint64_t>(i % 10),
                0);
        }
        // Returns once every one-shot timer has fired and no handle is active.
        uv_run(&loop, UV_RUN_DEFAULT);
        for (uv_timer_t& timer : timers)
            uv_close(reinterpret_cast<uv_handle_t*>(&timer), nullptr);
        // A second run processes the close callbacks, so the handles can be re-initialized and
        // uv_loop_close can succeed.
        uv_run(&loop, UV_RUN_DEFAULT);
    }
    uv_loop_close(&loop);
}
BENCHMARK(BM_LibuvTimers)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(vorpa::bench::at_each_load);

}  // namespace

int main(int argc, char** argv) {
    // libuv's time over ours: 1.0 or more means ours is as fast.
    std::vector<vorpa::bench::Ratio> ratios;
    // Argument 1 (libuv) is the numerator and argument 0 (ours) the denominator; the timer pair is
    // named the same way, BM_LibuvTimers over BM_Timers.
    vorpa::bench::add_ratio_at_each_load(ratios, "echo throughput, ours vs libuv",
                                         "BM_EchoThroughput/1", "BM_EchoThroughput/0");
    vorpa::bench::add_ratio_at_each_load(ratios, "echo latency, ours vs libuv",
                                         "BM_EchoLatency/1", "BM_EchoLatency/0");
    vorpa::bench::add_ratio_at_each_load(ratios, "1,000 connections, ours vs libuv",
                                         "BM_EchoManyConnections/1", "BM_EchoManyConnections/0");
    vorpa::bench::add_ratio_at_each_load(ratios, "10^5 timers, ours vs libuv", "BM_LibuvTimers",
                                         "BM_Timers");
    // Runs the selected benchmarks through the ratio reporter and prints the ratios after the
    // table.
    return vorpa::bench::run_with_ratios(argc, argv, std::move(ratios));
}
