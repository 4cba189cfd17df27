// UDP sockets with a python3 peer on loopback: datagrams both ways in order, options out of
// range, sends that need no socket, the errors of connected and unconnected sends, and the
// ports that binds to port 0 from several threads get.

#include <set>

#include "tests/runtime/uv/uv_test_support.h"

namespace vorpa::runtime::uv::test {
namespace {

class Udp : public EventLoopTest {};

// Receives `count` datagrams, prints them space-separated, then sends `count` numbered ones
// back to the first sender.
const char* const kPeer = R"(
import socket, sys
count = int(sys.argv[1])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
s.settimeout(10)
print(s.getsockname()[1], flush=True)
seen = []
sender = None
for _ in range(count):
    data, sender = s.recvfrom(100)
    seen.append(data.decode())
print(" ".join(seen), flush=True)
for i in range(count):
    s.sendto(str(i).encode(), sender)
)";

TEST_F(Udp, HundredDatagramsEachWayArriveInOrder) {
    constexpr int kCount = 100;
    PythonPeer peer(kPeer, std::to_string(kCount));
    const int port = std::stoi(peer.line());
    vorpa_obj udp = ok_value_consumed(vorpa_lean_uv_udp_new());
    vorpa_obj destination = option_some(socket_address("127.0.0.1", static_cast<uint16_t>(port)));
    std::vector<vorpa_obj> sends;
    std::string expected;
    for (int i = 0; i < kCount; ++i) {
        sends.push_back(
            promise_of(vorpa_lean_uv_udp_send(udp, chunks({"d", std::to_string(i)}), destination)));
        if (i != 0) expected += ' ';
        expected += 'd';
        expected += std::to_string(i);
    }
    for (vorpa_obj send : sends) {
        vorpa_obj outcome = await_outcome(send);
        EXPECT_TRUE(outcome_is_ok(outcome));
        vorpa_dec(outcome);
    }
    EXPECT_EQ(peer.line(), expected);
    for (int i = 0; i < kCount; ++i) {
        vorpa_obj outcome = await_outcome(promise_of(vorpa_lean_uv_udp_recv(udp, 64)));
        ASSERT_TRUE(outcome_is_ok(outcome));
        vorpa_obj pair = vorpa_ctor_get(outcome, 0);
        EXPECT_EQ(bytes_of(vorpa_ctor_get(pair, 0)), std::to_string(i));
        vorpa_obj sender = vorpa_ctor_get(pair, 1);
        ASSERT_FALSE(vorpa_is_scalar(sender));
        EXPECT_EQ(port_of(vorpa_ctor_get(sender, 0)), port);
        vorpa_dec(outcome);
    }
    EXPECT_EQ(peer.finish(), 0);
    vorpa_dec(destination);
    vorpa_dec(udp);
}

TEST_F(Udp, OptionsOutOfRangeAndMissingSockets) {
    vorpa_obj udp = ok_value_consumed(vorpa_lean_uv_udp_new());
    const int32_t kEinval = -4071, kEbadf = -4083, kEdestaddrreq = -4076, kEisconn = -4069;
    // Before any socket exists.
    vorpa_obj r = vorpa_lean_uv_udp_getsockname(udp);
    EXPECT_EQ(error_message(r), text_of(kEbadf));
    vorpa_dec(r);
    r = vorpa_lean_uv_udp_send(udp, chunks({"x"}), vorpa_box(0));
    EXPECT_EQ(error_message(r), text_of(kEdestaddrreq));
    vorpa_dec(r);
    // An empty send needs no socket and resolves at once.
    vorpa_obj empty = promise_of(vorpa_lean_uv_udp_send(udp, chunks({}), vorpa_box(0)));
    EXPECT_TRUE(promise_is_resolved(empty));
    vorpa_dec(empty);
    vorpa_obj local = socket_address("127.0.0.1", 0);
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_udp_bind(udp, local)));
    for (const uint32_t ttl : {0u, 256u}) {
        r = vorpa_lean_uv_udp_set_ttl(udp, ttl);
        EXPECT_EQ(error_message(r), text_of(kEinval)) << ttl;
        vorpa_dec(r);
    }
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_udp_set_ttl(udp, 64)));
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_udp_set_multicast_ttl(udp, 0)));
    // Checked before the argument's class.
    r = vorpa_lean_uv_udp_set_multicast_ttl(vorpa_box(0), 256);
    EXPECT_EQ(error_message(r), text_of(kEinval));
    vorpa_dec(r);
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_udp_set_broadcast(udp, 1)));
    vorpa_obj name = ok_value_consumed(vorpa_lean_uv_udp_getsockname(udp));
    EXPECT_NE(port_of(name), 0);
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_udp_connect(udp, name)));
    vorpa_obj peer = ok_value_consumed(vorpa_lean_uv_udp_getpeername(udp));
    EXPECT_EQ(port_of(peer), port_of(name));
    r = vorpa_lean_uv_udp_connect(udp, name);
    EXPECT_EQ(error_message(r), text_of(kEisconn));
    vorpa_dec(r);
    // Connected to itself: a send comes back to its own receive.
    vorpa_obj received = promise_of(vorpa_lean_uv_udp_recv(udp, 16));
    r = vorpa_lean_uv_udp_recv(udp, 16);
    EXPECT_EQ(error_message(r), text_of(-4084)) << "one read at a time";
    vorpa_dec(r);
    vorpa_obj sent = await_outcome(
        promise_of(vorpa_lean_uv_udp_send(udp, chunks({"ab", "", "c"}), vorpa_box(0))));
    EXPECT_TRUE(outcome_is_ok(sent));
    vorpa_obj outcome = await_outcome(received);
    ASSERT_TRUE(outcome_is_ok(outcome));
    EXPECT_EQ(bytes_of(vorpa_ctor_get(vorpa_ctor_get(outcome, 0), 0)), "abc");
    // A cancelled receive leaves room for a new one.
    vorpa_obj cancelled = promise_of(vorpa_lean_uv_udp_recv(udp, 16));
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_udp_cancel_recv(udp)));
    vorpa_obj again = promise_of(vorpa_lean_uv_udp_wait_readable(udp));
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_udp_cancel_recv(udp)));
    vorpa_dec(again);
    vorpa_dec(cancelled);
    vorpa_dec(sent);
    vorpa_dec(outcome);
    vorpa_dec(peer);
    vorpa_dec(name);
    vorpa_dec(local);
    vorpa_dec(udp);
}

// Port 0 asks for a port of the socket's own, also while other threads bind: were two
// sockets given one port, datagrams for one would reach the other. 800 sockets at once make
// a shared port all but certain where the system may hand one out twice.
TEST_F(Udp, EverySocketBoundToPortZeroGetsAPortOfItsOwn) {
    constexpr int kThreads = 8;
    constexpr int kSockets = 100;
    std::vector<std::vector<vorpa_obj>> sockets(kThreads);
    std::vector<std::vector<int>> ports(kThreads);  // -1 for a failed bind
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&sockets, &ports, t] {
            vorpa_obj local = socket_address("127.0.0.1", 0);
            for (int i = 0; i < kSockets; ++i) {
                vorpa_obj created = vorpa_lean_uv_udp_new();
                vorpa_obj udp = vorpa_ctor_get(created, 0);
                vorpa_inc(udp);
                vorpa_dec(created);
                sockets[t].push_back(udp);
                vorpa_obj bound = vorpa_lean_uv_udp_bind(udp, local);
                vorpa_obj name =
                    vorpa_obj_tag(bound) == 0 ? vorpa_lean_uv_udp_getsockname(udp) : nullptr;
                ports[t].push_back(name != nullptr && vorpa_obj_tag(name) == 0
                                       ? port_of(vorpa_ctor_get(name, 0))
                                       : -1);
                if (name != nullptr) vorpa_dec(name);
                vorpa_dec(bound);
            }
            vorpa_dec(local);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<int> distinct;
    for (const std::vector<int>& some : ports) {
        EXPECT_EQ(std::count(some.begin(), some.end(), -1), 0);
        distinct.insert(some.begin(), some.end());
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kSockets));
    // A port named in two binds is shared, as a program that names it asks.
    const uint16_t port = static_cast<uint16_t>(ports[0][0]);
    for (std::vector<vorpa_obj>& some : sockets) {
        for (vorpa_obj udp : some)
            vorpa_dec(udp);
    }
    vorpa_obj named = socket_address("127.0.0.1", port);
    vorpa_obj first = ok_value_consumed(vorpa_lean_uv_udp_new());
    vorpa_obj second = ok_value_consumed(vorpa_lean_uv_udp_new());
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_udp_bind(first, named)));
    vorpa_dec(ok_value_consumed(vorpa_lean_uv_udp_bind(second, named)));
    vorpa_dec(second);
    vorpa_dec(first);
    vorpa_dec(named);
}

}  // namespace
}  // namespace vorpa::runtime::uv::test
