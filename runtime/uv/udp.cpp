// UDP sockets: external objects of class "UDP socket" over a UdpSocket record registered
// with the reactor as a poll source. Binding, connecting and options finish before the
// primitive returns; receives and sends finish on the loop thread, which resolves their
// promises. The OS socket is created by the first operation that needs it, with that
// operation's address family.

#include <netinet/in.h>

#include <cstring>
#include <deque>
#include <vector>

#include "runtime/core/constructors.h"
#include "runtime/core/panic.h"
#include "runtime/io/io_result.h"
#include "runtime/uv/address.h"
#include "runtime/uv/error_codes.h"
#include "runtime/uv/outcome.h"
#include "runtime/uv/reactor.h"
#include "runtime/uv/socket_support.h"
#include "runtime/values/array.h"

namespace vorpa::runtime::uv {
namespace {


// One datagram waiting to be sent. vorpa_lean_uv_udp_send builds it, and send_queued sends it,
// resolves its promise and drops both of its references.
struct UdpSendEntry {
    // True only when the caller gave a destination, which the socket then must not be connected
    // for; `destination` is read only when this is set.
    bool has_destination;
    Endpoint destination;
    vorpa_obj promise;  // one reference owned by the entry
    vorpa_obj data;     // Array of ByteArray chunks forming one datagram; owned
};

// The record behind each UDP socket object. The functions here read and change it with the
// reactor's lock held, and the loop thread drives it through on_ready.
struct UdpSocket final : PollSource {
    // Each queued send holds a counted reference to this object instead: send takes it and
    // send_queued drops it. This keeps the object alive while its datagrams are queued.
    vorpa_obj object = nullptr;  // not counted
    // The key from register_socket, used to unregister the socket and to tell the reactor of new
    // interest.
    uint64_t id = 0;
    std::deque<UdpSendEntry> send_queue;
    SysSocket socket;
    // Set only by a successful connect. It decides whether a send must carry a destination
    // (EDESTADDRREQ without one) or must not (EISCONN with one).
    bool connected = false;
    // At most one read is pending at a time; a second one started meanwhile is answered with
    // EALREADY.
    PendingRead pending_read;

    // With no OS socket yet there is nothing to poll. Otherwise it asks for readability while a
    // read is pending and for writability while datagrams are queued.
    Interest interest() override {
        if (!socket.open()) return {};
        return Interest{socket.fd, pending_read.mode != ReadMode::none, !send_queue.empty()};
    }
    void on_ready(bool readable, bool writable) override;

    void send_queued();
};

// The object is unregistered first, under the lock, so that the loop no longer reaches the record
// that is deleted below. Pending work at this point is a panic, not a silent drop.
void finalize_udp(void* data) {
    auto* udp = static_cast<UdpSocket*>(data);
    Reactor& reactor = event_loop();
    EventLoopGuard guard(reactor.lock());
    reactor.unregister_socket(udp->id);
    if (udp->pending_read.promise != nullptr || !udp->send_queue.empty()) {
        lean_internal_panic("a UDP socket with pending operations was finalized");
    }
    sys_close(udp->socket);
    delete udp;
}

// Only the pending read's promise is reported; queued sends' promises are not visited.
void visit_udp(void* data, ObjectVisitor visit, void* context) {
    auto* udp = static_cast<UdpSocket*>(data);
    if (udp->pending_read.promise != nullptr) visit(context, udp->pending_read.promise);
}

const ExternalClass udp_class = {finalize_udp, visit_udp};

// Checks that `o` is of udp_class; any other object fails with the message given.
UdpSocket* udp_of(vorpa_obj o) {
    return static_cast<UdpSocket*>(external_data(o, &udp_class, "expected a UDP socket object"));
}

// 0 or an error number; a failure after the socket was created leaves it open.
int32_t udp_ensure_bound(UdpSocket& udp, const Endpoint& endpoint, bool reuse) {
    // An existing socket keeps the family it was created with, whatever `endpoint` says.
    if (!udp.socket.open()) {
        const int error = sys_socket_open(endpoint.ipv6, true, udp.socket);
        if (error != 0) return socket_error_code(error);
    }
    int error = 0;
    // Port 0 asks for a port of the socket's own: with SO_REUSEADDR the system may hand the
    // same one to another socket bound to port 0, which then gets its datagrams.
    if (reuse && endpoint.port != 0) {
        error = sys_set_option(udp.socket, SocketOption::reuse_address, 1);
    }
    // IPv6 sockets have v6-only turned off, so they can also exchange IPv4 traffic through mapped
    // addresses.
    if (error == 0 && endpoint.ipv6) error = sys_set_option(udp.socket, SocketOption::ipv6_only, 0);
    if (error == 0) error = sys_bind(udp.socket, endpoint);
    if (error == 0) return 0;
    const int32_t code = socket_error_code(error);
    // EAFNOSUPPORT is answered as EINVAL, for example when an IPv4 address is bound on a socket
    // that was created for IPv6.
    return code == kEafnosupport ? kEinval : code;
}

// The ok result is a pair: the received bytes, and an Option holding the sender's address, none
// when the system gave no sender.
vorpa_obj udp_recv_result(vorpa_obj buffer, const Endpoint* sender) {
    vorpa_obj pair = counted_ctor(0, 2, 0);
    vorpa_ctor_set(pair, 0, buffer);
    vorpa_ctor_set(pair, 1,
                   sender != nullptr ? option_some(endpoint_to_value(*sender)) : option_none());
    return outcome_ok(pair);
}

// This runs on the loop thread. The extra reference keeps the object alive to the end of the call,
// since each finished send below drops one reference to it.
void UdpSocket::on_ready(bool readable, bool writable) {
    vorpa_obj self = object;
    vorpa_inc(self);
    // Waiting for readability only reports it, with a unit-like boxed 0; nothing is read.
    if (readable && pending_read.mode == ReadMode::wait_readable) {
        finish_read(pending_read, object, outcome_ok(vorpa_box(0)));
    } else if (readable && pending_read.mode == ReadMode::receive) {
        // A receive of zero bytes is answered with ENOBUFS, without calling the system.
        if (pending_read.size == 0) {
            finish_read(pending_read, object, outcome_error(kEnobufs));
        } else {
            if (!socket.open()) lean_internal_panic("pending UDP read without a socket");
            ReceiveTarget target(pending_read.size);
            size_t received = 0;
            Endpoint sender;
            bool has_sender = false;
            // One call reads one datagram, at most `size` bytes of it.
            const int error = sys_recv_from(socket, target.data(), target.capacity(), received,
                                            sender, has_sender);
            if (error == 0) {
                finish_read(pending_read, object,
                            udp_recv_result(target.take(received), has_sender ? &sender : nullptr));
            } else if (is_would_block_errno(error)) {
                finish_read(pending_read, object, udp_recv_result(target.take(0), nullptr));
            } else {
                finish_read(pending_read, object, outcome_error(socket_error_code(error)));
            }
        }
    }
    // Queued sends are tried on every writable report, whatever happened to the read.
    if (writable) send_queued();
    vorpa_dec(self);
}

// Each entry's chunks are joined into one datagram; for example, chunks of 3 and 5 bytes go out as
// one 8-byte datagram. Entries go out in queue order. The first would-block stops the loop and
// leaves that entry at the front for the next writable report. Any other error resolves that
// entry's promise with the error and moves on to the next entry.
void UdpSocket::send_queued() {
    std::vector<uint8_t> datagram;
    while (!send_queue.empty()) {
        if (!socket.open()) lean_internal_panic("pending UDP send without a socket");
        UdpSendEntry& entry = send_queue.front();
        datagram.clear();
        const size_t chunks = as<ArrayObject>(entry.data)->size;
        for (size_t i = 0; i < chunks; ++i) {
            vorpa_obj chunk = array_data(entry.data)[i];
            const uint8_t* bytes = scalar_array_data(chunk);
            datagram.insert(datagram.end(), bytes, bytes + byte_array_size(chunk));
        }
        size_t sent = 0;
        const int error = sys_send_to(socket, datagram.data(), datagram.size(),
                                      entry.has_destination ? &entry.destination : nullptr, sent);
        if (is_would_block_errno(error)) return;
        // A copy is taken because the reference `entry` dangles once pop_front runs.
        UdpSendEntry done = entry;
        send_queue.pop_front();
        resolve_unit_promise(error == 0 ? 0 : socket_error_code(error), done.promise);
        vorpa_dec(done.promise);
        vorpa_dec(done.data);
        vorpa_dec(object);  // the pending send's reference
    }
}

// Runs `body` (answering an IO result) on the socket's record under the loop's lock.
template <class Body>
vorpa_obj with_udp(vorpa_obj o, Body body) {
    UdpSocket* udp = udp_of(o);
    Reactor& reactor = event_loop();
    // The guard holds the lock for the whole of `body` and releases it on return.
    EventLoopGuard guard(reactor.lock());
    return body(*udp, reactor);
}

vorpa_obj unit_or_error(int32_t code) {
    return code == 0 ? io_result_ok_unit() : io_error_result(code);
}

// The option is chosen by the socket's family. Options never create the socket: with none yet, the
// answer is EBADF.
vorpa_obj set_udp_option(vorpa_obj o, SocketOption v4, SocketOption v6, int value) {
    return with_udp(o, [&](UdpSocket& udp, Reactor&) {
        if (!udp.socket.open()) return io_error_result(kEbadf);
        const int error = sys_set_option(udp.socket, udp.socket.ipv6 ? v6 : v4, value);
        return error == 0 ? io_result_ok_unit() : io_errno_result(error);
    });
}

vorpa_obj start_udp_read(vorpa_obj o, ReadMode mode, uint64_t size) {
    UdpSocket* udp = udp_of(o);
    Reactor& reactor = event_loop();
    EventLoopGuard guard(reactor.lock());
    if (udp->pending_read.promise != nullptr) return io_error_result(kEalready);
    if (!udp->socket.open()) {
        // The first read on a fresh socket creates it as IPv4 and binds it to the unspecified
        // endpoint, without address reuse.
        const int32_t code = udp_ensure_bound(*udp, unspecified_endpoint(false), false);
        if (code != 0) return io_error_result(code);
    }
    vorpa_obj promise = start_pending_read(udp->pending_read, udp->object, mode, size);
    // The reactor is told of the new readable interest, so that the poll includes it.
    reactor.wake_for(udp->id, udp->interest());
    return io_result_ok(promise);
}

vorpa_obj socket_name(vorpa_obj o, bool peer) {
    return with_udp(o,
                    [&](UdpSocket& udp, Reactor&) { return socket_name_result(udp.socket, peer); });
}

}  // namespace
}  // namespace vorpa::runtime::uv

using namespace vorpa::runtime;
using namespace vorpa::runtime::uv;

// The OS socket is made later, by the first operation that needs one. The object is marked for use
// across threads because the loop thread touches it.
extern "C" vorpa_obj vorpa_lean_uv_udp_new(void) {
    Reactor& reactor = event_loop();
    EventLoopGuard guard(reactor.lock());
    auto* udp = new UdpSocket();
    vorpa_obj object = mk_external(&udp_class, udp);
    vorpa_mark_mt(object);
    udp->object = object;
    udp->id = reactor.register_socket(udp);
    return io_result_ok(object);
}

extern "C" vorpa_obj vorpa_lean_uv_udp_bind(vorpa_obj o, vorpa_obj address) {
    // The address is converted before the lock is taken; only binding itself runs under the lock,
    // and it asks for address reuse.
    const Endpoint endpoint = endpoint_from_value(address);
    return with_udp(o, [&](UdpSocket& udp, Reactor&) {
        return unit_or_error(udp_ensure_bound(udp, endpoint, true));
    });
}

extern "C" vorpa_obj vorpa_lean_uv_udp_connect(vorpa_obj o, vorpa_obj address) {
    const Endpoint endpoint = endpoint_from_value(address);
    return with_udp(o, [&](UdpSocket& udp, Reactor&) {
        // A socket connects only once; later calls answer EISCONN.
        if (udp.connected) return io_error_result(kEisconn);
        if (!udp.socket.open()) {
            const int32_t code = udp_ensure_bound(udp, unspecified_endpoint(endpoint.ipv6), false);
            if (code != 0) return io_error_result(code);
        }
        bool at_once = false;
        // `at_once` is not consulted: success is reported whether the connect finished at once or
        // not.
        const int error = sys_connect(udp.socket, endpoint, at_once);
        if (error != 0) return io_errno_result(error);
        udp.connected = true;
        return io_result_ok_unit();
    });
}

extern "C" vorpa_obj vorpa_lean_uv_udp_send(vorpa_obj o, vorpa_obj data, vorpa_obj destination) {
    UdpSocket* udp = udp_of(o);
    // An empty array of chunks is answered at once by empty_send_result and never queued.
    if (as<ArrayObject>(data)->size == 0) return empty_send_result(data);
    // The data is read later on the loop thread, hence the mark.
    vorpa_mark_mt(data);
    UdpSendEntry entry{false, {}, nullptr, data};
    // `destination` is an Option: a scalar is none, and otherwise field 0 holds the address.
    if (!vorpa_is_scalar(destination)) {
        entry.has_destination = true;
        entry.destination = endpoint_from_value(vorpa_ctor_get(destination, 0));
    }
    vorpa_obj promise = new_shared_promise();
    entry.promise = promise;
    Reactor& reactor = event_loop();
    int32_t code = 0;
    {
        EventLoopGuard guard(reactor.lock());
        if (entry.has_destination) {
            if (udp->connected) {
                code = kEisconn;
            } else if (!udp->socket.open()) {
                // A send with a destination on a fresh socket creates it in the destination's
                // family.
                code = udp_ensure_bound(*udp, unspecified_endpoint(entry.destination.ipv6), false);
            }
        } else if (!udp->connected) {
            code = kEdestaddrreq;
        }
        if (code == 0) {
            // The promise now has two references, one for the caller and one owned by the queued
            // entry. The object gains the pending send's reference.
            vorpa_inc(promise);
            vorpa_inc(udp->object);
            udp->send_queue.push_back(entry);
        }
    }
    if (code != 0) {
        // On failure nothing was queued: the only promise reference and the consumed data are
        // dropped here.
        vorpa_dec(promise);
        vorpa_dec(data);
        return io_error_result(code);
    }
    // The loop is woken after the lock is released so that it picks up the new writable interest.
    reactor.wake();
    return io_result_ok(promise);
}

extern "C" vorpa_obj vorpa_lean_uv_udp_recv(vorpa_obj o, uint64_t size) {
    return start_udp_read(o, ReadMode::receive, size);
}

extern "C" vorpa_obj vorpa_lean_uv_udp_wait_readable(vorpa_obj o) {
    // Size 0 here does not lead to ENOBUFS, because on_ready checks the size only in receive mode.
    return start_udp_read(o, ReadMode::wait_readable, 0);
}

extern "C" vorpa_obj vorpa_lean_uv_udp_cancel_recv(vorpa_obj o) {
    // No lock is taken here; cancel_read is given the read state and the object.
    UdpSocket* udp = udp_of(o);
    return cancel_read(udp->pending_read, udp->object);
}

extern "C" vorpa_obj vorpa_lean_uv_udp_getsockname(vorpa_obj o) {
    return socket_name(o, false);
}

extern "C" vorpa_obj vorpa_lean_uv_udp_getpeername(vorpa_obj o) {
    return socket_name(o, true);
}

extern "C" vorpa_obj vorpa_lean_uv_udp_set_broadcast(vorpa_obj o, uint8_t on) {
    return set_udp_option(o, SocketOption::broadcast, SocketOption::broadcast, on != 0);
}

extern "C" vorpa_obj vorpa_lean_uv_udp_set_multicast_loop(vorpa_obj o, uint8_t on) {
    return set_udp_option(o, SocketOption::ip_multicast_loop, SocketOption::ipv6_multicast_loop,
                          on != 0);
}

// 0 is accepted; only values above 255 fail.
extern "C" vorpa_obj vorpa_lean_uv_udp_set_multicast_ttl(vorpa_obj o, uint32_t ttl) {
    if (ttl > 255) return io_error_result(kEinval);
    return set_udp_option(o, SocketOption::ip_multicast_ttl, SocketOption::ipv6_multicast_hops,
                          static_cast<int>(ttl));
}

extern "C" vorpa_obj vorpa_lean_uv_udp_set_ttl(vorpa_obj o, uint32_t ttl) {
    // Unsigned wraparound makes this one test reject both 0 and anything above 255. For 0, 0 - 1
    // wraps to 4294967295, which is above 254; for 256 the result is 255. Values 1 to 255 pass.
    if (ttl - 1 > 254) return io_error_result(kEinval);
    return set_udp_option(o, SocketOption::ip_ttl, SocketOption::ipv6_unicast_hops,
                          static_cast<int>(ttl));
}

extern "C" vorpa_obj vorpa_lean_uv_udp_set_multicast_interface(vorpa_obj o, vorpa_obj interface) {
    const Endpoint address = ip_address_from_value(interface);
    return with_udp(o, [&](UdpSocket& udp, Reactor&) {
        if (!udp.socket.open()) return io_error_result(kEbadf);
        int error = 0;
        // The branch follows the address's family, not the socket's. For IPv6 the interface index
        // 0 is set whatever the address holds; for IPv4 the address's 4 bytes name the interface.
        if (address.ipv6) {
            const int default_interface = 0;
            error = sys_set_raw_option(udp.socket, IPPROTO_IPV6, IPV6_MULTICAST_IF,
                                       &default_interface, sizeof(default_interface));
        } else {
            in_addr value{};
            std::memcpy(&value, address.address.data(), 4);
            error =
                sys_set_raw_option(udp.socket, IPPROTO_IP, IP_MULTICAST_IF, &value, sizeof(value));
        }
        return error == 0 ? io_result_ok_unit() : io_errno_result(error);
    });
}

extern "C" vorpa_obj vorpa_lean_uv_udp_set_membership(vorpa_obj o, vorpa_obj group_value,
                                                      vorpa_obj interface, uint8_t membership) {
    // 1 joins the group, 0 leaves it, and anything else is EINVAL.
    if (membership > 1) return io_error_result(kEinval);
    const Endpoint group = ip_address_from_value(group_value);
    const bool has_interface = !vorpa_is_scalar(interface);
    Endpoint local;
    if (has_interface) local = ip_address_from_value(vorpa_ctor_get(interface, 0));
    return with_udp(o, [&](UdpSocket& udp, Reactor&) {
        if (!udp.socket.open()) {
            // A fresh socket is created in the group's family and bound to the unspecified
            // endpoint before joining.
            const int32_t code = udp_ensure_bound(udp, unspecified_endpoint(group.ipv6), true);
            if (code != 0) return io_error_result(code);
        }
        int error = 0;
        if (group.ipv6) {
            // For IPv6 the interface index stays 0 and any `interface` given is not used.
            ipv6_mreq request{};
            std::memcpy(&request.ipv6mr_multiaddr, group.address.data(), 16);
            error = sys_set_raw_option(udp.socket, IPPROTO_IPV6,
                                       membership != 0 ? IPV6_ADD_MEMBERSHIP : IPV6_DROP_MEMBERSHIP,
                                       &request, sizeof(request));
        } else {
            // An IPv4 group cannot be joined through an IPv6 interface address. With no interface
            // given, imr_interface stays all zeros.
            if (has_interface && local.ipv6) return io_error_result(kEinval);
            ip_mreq request{};
            std::memcpy(&request.imr_multiaddr, group.address.data(), 4);
            if (has_interface) std::memcpy(&request.imr_interface, local.address.data(), 4);
            error = sys_set_raw_option(udp.socket, IPPROTO_IP,
                                       membership != 0 ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP,
                                       &request, sizeof(request));
        }
        return error == 0 ? io_result_ok_unit() : io_errno_result(error);
    });
}
