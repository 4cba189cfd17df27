// TCP sockets with python3 peers on loopback: an 8 MiB echo, accepting, refused connects and
// the writes queued behind them, an address in use reported by listen, and a peer that
// closes while we write.

#include <signal.h>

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
                EXPECT_EQ(as<ScalarArrayObject>(bytes)->capacity, as<ScalarArrayObject>(bytes)->size);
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

TEST_F(Tcp, AcceptsAPeerConnection) {
    vorpa_obj listener = ok_value_consumed(vorpa_lean_uv_tcp_new());
    vorpa_obj local = socket_address("127.0.0.1", 0);
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_tcp_bind(listener, local)));
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_tcp_listen(listener, 16)));
    vorpa_obj name = ok_value_consumed(vorpa_lean_uv_tcp_getsockname(listener));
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
    vorpa_dec(local);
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
    vorpa_obj first = ok_value_consumed(vorpa_lean_uv_tcp_new());
    vorpa_obj local = socket_address("127.0.0.1", 0);
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_tcp_bind(first, local)));
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_tcp_listen(first, 4)));
    vorpa_obj name = ok_value_consumed(vorpa_lean_uv_tcp_getsockname(first));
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
    vorpa_dec(local);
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

}  // namespace
}  // namespace vorpa::runtime::uv::test
