// TCP sockets with python3 peers on loopback: an 8 MiB echo, accepting, refused connects and
// the writes queued behind them, an address in use reported by listen, a peer that closes
// while we write, and sends from several threads at once on one socket.

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/uv/outcome.h"
#include "runtime/uv/reactor.h"
#include "tests/runtime/uv/uv_test_support.h"

namespace vorpa::runtime::uv::test {
namespace {

class Tcp : public EventLoopTest {};

// Echoes one connection until its end, then closes it.
const char* const kEchoPeer = R"(
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(1)
s.settimeout(10)
print(s.getsockname()[1], flush=True)
c, _ = s.accept()
c.settimeout(10)
while True:
    data = c.recv(1 << 16)
    if not data:
        break
    c.sendall(data)
c.close()
)";

vorpa_obj tcp_connected_to(int port) {
    vorpa_obj tcp = ok_value_consumed(vorpa_lean_uv_tcp_new());
    vorpa_obj address = socket_address("127.0.0.1", static_cast<uint16_t>(port));
    vorpa_obj connected = await_outcome(promise_of(vorpa_lean_uv_tcp_connect(tcp, address)));
    EXPECT_TRUE(outcome_is_ok(connected));
    vorpa_dec(connected);
    vorpa_dec(address);
    return tcp;
}

// Everything received until the end of the stream, in receives of up to `size` bytes. A
// receive of up to 64 KiB answers a byte array that holds the bytes received and no more room.
std::string receive_all(vorpa_obj tcp, uint64_t size = 1 << 16) {
    std::string received;
    for (;;) {
        vorpa_obj outcome = await_outcome(promise_of(vorpa_lean_uv_tcp_recv(tcp, size)));
        if (!outcome_is_ok(outcome)) {
            ADD_FAILURE() << "receive failed";
            vorpa_dec(outcome);
            return received;
        }
        vorpa_obj chunk = vorpa_ctor_get(outcome, 0);
        const bool end = vorpa_is_scalar(chunk);
        if (!end) {
            vorpa_obj bytes = vorpa_ctor_get(chunk, 0);
            received += bytes_of(bytes);
            if (size <= (1 << 16)) {
                EXPECT_EQ(as<ScalarArrayObject>(bytes)->capacity,
                          as<ScalarArrayObject>(bytes)->size);
            }
        }
        vorpa_dec(outcome);
        if (end) return received;
    }
}

TEST_F(Tcp, EightMebibytesInOneSendEchoEqual) {
    PythonPeer peer(kEchoPeer, "");
    vorpa_obj tcp = tcp_connected_to(std::stoi(peer.line()));
    std::string data(8 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 131 + (i >> 13));
    vorpa_obj sent =
        promise_of(vorpa_lean_uv_tcp_send(tcp, chunks({data.substr(0, 3), data.substr(3)})));
    vorpa_obj shut = promise_of(vorpa_lean_uv_tcp_shutdown(tcp));
    // Receives larger than the loop's own block land in a byte array of their own.
    const std::string echoed = receive_all(tcp, 1 << 20);
    EXPECT_TRUE(echoed == data) << "echoed " << echoed.size() << " bytes";
    vorpa_obj sent_outcome = await_outcome(sent);
    EXPECT_TRUE(outcome_is_ok(sent_outcome));
    vorpa_obj shut_outcome = await_outcome(shut);
    EXPECT_TRUE(outcome_is_ok(shut_outcome));
    vorpa_obj r = vorpa_lean_uv_tcp_shutdown(tcp);
    EXPECT_EQ(error_message(r), text_of(-4053)) << "a second shutdown";
    vorpa_dec(r);
    EXPECT_EQ(peer.finish(), 0);
    vorpa_dec(sent_outcome);
    vorpa_dec(shut_outcome);
    vorpa_dec(tcp);
}

// Whether a promise's value (consumed), `some outcome`, holds a success.
vorpa_obj holds_ok_outcome(vorpa_obj some) {
    const bool ok = outcome_is_ok(vorpa_ctor_get(some, 0));
    vorpa_dec(some);
    return vorpa_box(ok ? 1 : 0);
}

// A send the socket takes at once answers a promise already resolved with ok unit, which
// behaves as any: a second resolution keeps the first value, waiting and mapping see it, and
// dropping it leaves the next send's promise as it was.
TEST_F(Tcp, SendTakenAtOnceAnswersAResolvedPromise) {
    PythonPeer peer(kEchoPeer, "");
    vorpa_obj tcp = tcp_connected_to(std::stoi(peer.line()));
    vorpa_obj first = promise_of(vorpa_lean_uv_tcp_send(tcp, chunks({"ab", "c"})));
    EXPECT_TRUE(promise_is_resolved(first));
    vorpa_dec(vorpa_lean_io_promise_resolve(outcome_error(-4047), first));
    vorpa_obj task = vorpa_lean_io_promise_result_opt(first);
    vorpa_dec(first);
    EXPECT_EQ(vorpa_lean_io_get_task_state(task), 2u) << "finished";
    vorpa_obj is_ok = vorpa_alloc_closure(reinterpret_cast<void*>(holds_ok_outcome), 1, 0);
    vorpa_obj mapped = vorpa_lean_task_map(is_ok, task, vorpa_box(0), 0);
    EXPECT_EQ(vorpa_unbox(task_get(mapped)), 1u) << "the first value is kept";
    vorpa_dec(mapped);
    vorpa_obj second = await_outcome(promise_of(vorpa_lean_uv_tcp_send(tcp, chunks({"d"}))));
    EXPECT_TRUE(outcome_is_ok(second));
    vorpa_dec(second);
    vorpa_obj shut = await_outcome(promise_of(vorpa_lean_uv_tcp_shutdown(tcp)));
    EXPECT_TRUE(outcome_is_ok(shut));
    vorpa_dec(shut);
    EXPECT_EQ(receive_all(tcp), "abcd");
    EXPECT_EQ(peer.finish(), 0);
    vorpa_dec(tcp);
}

// A socket listening on a loopback port of its own; `name` is given its address.
vorpa_obj loopback_listener(vorpa_obj& name) {
    vorpa_obj listener = ok_value_consumed(vorpa_lean_uv_tcp_new());
    vorpa_obj local = socket_address("127.0.0.1", 0);
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_tcp_bind(listener, local)));
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_tcp_listen(listener, 4)));
    name = ok_value_consumed(vorpa_lean_uv_tcp_getsockname(listener));
    vorpa_dec(local);
    return listener;
}

TEST_F(Tcp, AcceptsAPeerConnection) {
    vorpa_obj name = nullptr;
    vorpa_obj listener = loopback_listener(name);
    vorpa_obj none = ok_value_consumed(vorpa_lean_uv_tcp_try_accept(listener));
    EXPECT_EQ(vorpa_obj_tag(none), 1u);
    EXPECT_TRUE(vorpa_is_scalar(vorpa_ctor_get(none, 0))) << "nothing waits yet";
    vorpa_obj accepted = promise_of(vorpa_lean_uv_tcp_accept(listener));
    vorpa_obj r = vorpa_lean_uv_tcp_accept(listener);
    EXPECT_EQ(error_message(r), text_of(-4084));
    vorpa_dec(r);
    PythonPeer peer(R"(
import socket, sys
c = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10)
c.sendall(b"hello")
c.close()
)",
                    std::to_string(port_of(name)));
    vorpa_obj outcome = await_outcome(accepted);
    ASSERT_TRUE(outcome_is_ok(outcome));
    vorpa_obj connection = vorpa_ctor_get(outcome, 0);
    EXPECT_EQ(receive_all(connection), "hello");
    EXPECT_EQ(peer.finish(), 0);
    vorpa_dec(outcome);
    vorpa_dec(none);
    vorpa_dec(name);
    vorpa_dec(listener);
}

TEST_F(Tcp, RefusedConnectCancelsQueuedWrites) {
    // A port nobody listens on: bound, then closed again.
    vorpa_obj probe = ok_value_consumed(vorpa_lean_uv_tcp_new());
    vorpa_obj local = socket_address("127.0.0.1", 0);
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_tcp_bind(probe, local)));
    vorpa_obj closed = ok_value_consumed(vorpa_lean_uv_tcp_getsockname(probe));
    vorpa_dec(probe);
    vorpa_obj tcp = ok_value_consumed(vorpa_lean_uv_tcp_new());
    vorpa_obj connect = nullptr;
    vorpa_obj write = nullptr;
    {
        // Both start before the loop can report the refusal.
        EventLoopGuard guard(event_loop().lock());
        connect = promise_of(vorpa_lean_uv_tcp_connect(tcp, closed));
        write = promise_of(vorpa_lean_uv_tcp_send(tcp, chunks({"queued"})));
    }
    vorpa_obj refused = await_outcome(connect);
    EXPECT_EQ(error_message(refused), text_of(-4078));
    vorpa_obj cancelled = await_outcome(write);
    EXPECT_EQ(error_message(cancelled), text_of(-4081));
    vorpa_dec(refused);
    vorpa_dec(cancelled);
    vorpa_dec(tcp);
    vorpa_dec(closed);
    vorpa_dec(local);
}

TEST_F(Tcp, AddressInUseIsReportedByListen) {
    vorpa_obj name = nullptr;
    vorpa_obj first = loopback_listener(name);
    vorpa_obj second = ok_value_consumed(vorpa_lean_uv_tcp_new());
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_tcp_bind(second, name)));
    for (vorpa_obj r :
         {vorpa_lean_uv_tcp_listen(second, 4), vorpa_lean_uv_tcp_getsockname(second)}) {
        EXPECT_EQ(error_message(r), text_of(-4091));
        vorpa_dec(r);
    }
    vorpa_obj r = vorpa_lean_uv_tcp_recv(second, 8);
    EXPECT_EQ(error_message(r), text_of(-4053)) << "never connected";
    vorpa_dec(r);
    r = vorpa_lean_uv_tcp_send(second, chunks({"x"}));
    EXPECT_EQ(error_message(r), text_of(-4047)) << "merely bound";
    vorpa_dec(r);
    vorpa_dec(second);
    vorpa_dec(name);
    vorpa_dec(first);
}

TEST_F(Tcp, PeerClosingWhileWeWriteIsAnErrorNotADeath) {
    PythonPeer peer(R"(
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(1)
s.settimeout(10)
print(s.getsockname()[1], flush=True)
c, _ = s.accept()
c.settimeout(10)
c.recv(1)
c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\1\0\0\0\0\0\0\0")
c.close()
)",
                    "");
    vorpa_obj tcp = tcp_connected_to(std::stoi(peer.line()));
    vorpa_obj first = await_outcome(promise_of(vorpa_lean_uv_tcp_send(tcp, chunks({"x"}))));
    EXPECT_TRUE(outcome_is_ok(first));
    vorpa_dec(first);
    EXPECT_EQ(peer.finish(), 0);
    bool failed = false;
    for (int i = 0; i < 50 && !failed; ++i) {
        vorpa_obj outcome = await_outcome(
            promise_of(vorpa_lean_uv_tcp_send(tcp, chunks({std::string(1 << 16, 'x')}))));
        failed = !outcome_is_ok(outcome);
        vorpa_dec(outcome);
    }
    EXPECT_TRUE(failed) << "writing to a reset connection fails";
    vorpa_dec(tcp);
}

// A connected pair on loopback, both ends ours: {client, accepted}.
std::pair<vorpa_obj, vorpa_obj> connected_pair() {
    vorpa_obj name = nullptr;
    vorpa_obj listener = loopback_listener(name);
    vorpa_obj accepted = promise_of(vorpa_lean_uv_tcp_accept(listener));
    vorpa_obj client = ok_value_consumed(vorpa_lean_uv_tcp_new());
    vorpa_obj connected = await_outcome(promise_of(vorpa_lean_uv_tcp_connect(client, name)));
    EXPECT_TRUE(outcome_is_ok(connected));
    vorpa_obj outcome = await_outcome(accepted);
    EXPECT_TRUE(outcome_is_ok(outcome));
    vorpa_obj server = vorpa_ctor_get(outcome, 0);
    vorpa_inc(server);
    for (vorpa_obj o : {connected, outcome, name, listener})
        vorpa_dec(o);
    return {client, server};
}

// Send `index` of thread `sender`: its numbers, then a byte of its own to the end.
std::string numbered_send(int sender, int index, size_t size) {
    char head[9];
    std::snprintf(head, sizeof head, "%02d%05d|", sender, index);
    std::string bytes(size, static_cast<char>('a' + (sender * 7 + index) % 26));
    bytes.replace(0, 8, head, 8);
    return bytes;
}

// A send that finds the socket free writes without the lock, and the sends made meanwhile
// queue behind it; each thread's first send is larger than the socket's buffer, so that one
// stops partway and goes on before those queued. Nobody reads until every thread has made
// half its sends. Every send that was taken arrives whole, each thread's in the order it made
// them, and the shutdown, asked while sends are still queued, goes out after them and refuses
// later ones.
TEST_F(Tcp, SendsFromSeveralThreadsArriveWholeAndInOrder) {
    constexpr int kSenders = 4;
    constexpr int kSends = 12;
    const auto size_of = [](int index) -> size_t { return index == 0 ? 8 << 20 : 64 << 10; };
    const auto [client, server] = connected_pair();
    std::atomic<int> halfway{0};
    std::vector<std::vector<bool>> taken(kSenders, std::vector<bool>(kSends, false));
    std::vector<std::thread> senders;
    for (int t = 0; t < kSenders; ++t) {
        senders.emplace_back([t, &halfway, &taken, &size_of, client = client] {
            std::vector<vorpa_obj> promises;
            for (int i = 0; i < kSends; ++i) {
                if (i == kSends / 2) halfway.fetch_add(1);
                vorpa_obj result =
                    vorpa_lean_uv_tcp_send(client, chunks({numbered_send(t, i, size_of(i))}));
                const bool refused = vorpa_obj_tag(result) != 0;
                promises.push_back(refused ? nullptr : promise_of(result));
                if (refused) vorpa_dec(result);
            }
            for (int i = 0; i < kSends; ++i) {
                if (promises[i] == nullptr) continue;
                vorpa_obj outcome = await_outcome(promises[i]);
                taken[t][i] = outcome_is_ok(outcome);
                vorpa_dec(outcome);
            }
        });
    }
    while (halfway.load() < kSenders)
        std::this_thread::yield();
    std::string received;
    std::thread reader([&received, server = server] { received = receive_all(server); });
    vorpa_obj shut = await_outcome(promise_of(vorpa_lean_uv_tcp_shutdown(client)));
    EXPECT_TRUE(outcome_is_ok(shut));
    vorpa_dec(shut);
    for (std::thread& sender : senders)
        sender.join();
    reader.join();

    // Each thread's sends were taken up to the shutdown and refused after it.
    std::vector<int> taken_count(kSenders, 0);
    for (int t = 0; t < kSenders; ++t) {
        while (taken_count[t] < kSends && taken[t][taken_count[t]])
            ++taken_count[t];
        EXPECT_GE(taken_count[t], kSends / 2) << "thread " << t << ": sends before the shutdown";
        for (int i = taken_count[t]; i < kSends; ++i)
            EXPECT_FALSE(taken[t][i]) << "thread " << t << "'s send " << i << " after a refusal";
    }
    std::vector<int> next(kSenders, 0);
    for (size_t at = 0; at < received.size();) {
        const int sender = std::stoi(received.substr(at, 2));
        ASSERT_TRUE(sender >= 0 && sender < kSenders) << "a send's start at byte " << at;
        ASSERT_LT(next[sender], taken_count[sender]) << "thread " << sender << " sent no more";
        const std::string expected = numbered_send(sender, next[sender], size_of(next[sender]));
        ASSERT_EQ(received.compare(at, expected.size(), expected), 0)
            << "thread " << sender << "'s send " << next[sender] << " at byte " << at;
        at += expected.size();
        ++next[sender];
    }
    EXPECT_EQ(next, taken_count) << "every send taken arrives";
    vorpa_dec(client);
    vorpa_dec(server);
}

}  // namespace
}  // namespace vorpa::runtime::uv::test
