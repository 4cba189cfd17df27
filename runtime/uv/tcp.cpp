// TCP sockets: external objects of class "TCP socket" over a TcpSocket record registered with
// the reactor as a poll source. Connecting, accepting, reading, writing and shutting down
// finish on the loop thread, which resolves their promises; a write that the socket takes at
// once finishes on the calling thread, its promise resolved before it returns. A bind refused
// because the address is in use, or a connect refused at once, keeps its error and reports it
// later; a listening socket accepts one connection ahead of the program; nodelay and keepalive
// requests apply to sockets created later too.

#include <netinet/in.h>
#include <sys/uio.h>

#include <deque>
#include <vector>

#include "runtime/core/constructors.h"
#include "runtime/core/panic.h"
#include "runtime/io/io_result.h"
#include "runtime/tasks/promise.h"
#include "runtime/uv/address.h"
#include "runtime/uv/error_codes.h"
#include "runtime/uv/outcome.h"
#include "runtime/uv/reactor.h"
#include "runtime/uv/socket_support.h"
#include "runtime/values/array.h"
#include "runtime/values/string.h"

namespace vorpa::runtime::uv {
namespace {

// The keepalive idle delay, in seconds, given to sockets installed after keepalive was requested.
// The request's own delay is applied only to the socket that is open at that moment.
constexpr uint32_t kKeepaliveInstalledDelay = 60;

struct TcpWriteEntry {
    vorpa_obj promise;  // one reference owned by the entry
    vorpa_obj data;     // Array of ByteArray chunks; owned
    size_t index = 0;   // the chunk being written
    size_t offset = 0;  // bytes of that chunk already written
};

// One record per TCP object. Each pending connect, accept, shutdown and queued write holds one
// reference to `object`, which it drops when it finishes. The entry points below change these
// fields while holding the reactor lock.
struct TcpSocket final : PollSource {
    // The object's finalizer owns this record. The references taken by pending operations are what
    // keep both alive.
    vorpa_obj object = nullptr;  // not counted
    uint64_t id = 0;
    std::deque<TcpWriteEntry> write_queue;
    SysSocket socket;
    SysSocket accepted;  // a connection accepted ahead, waiting for an accept
    vorpa_obj connect_promise = nullptr;
    vorpa_obj accept_promise = nullptr;
    // A fresh TCP object, with its own reference, that will receive the next accepted connection.
    vorpa_obj accept_target = nullptr;
    vorpa_obj shutdown_promise = nullptr;
    // EADDRINUSE kept by bind, or ECONNREFUSED kept by connect. listen, connect and the name
    // queries report it later.
    int32_t delayed_error = 0;
    // Set once a socket is installed for a connect or an accepted connection. can_write is cleared
    // again by a shutdown request.
    bool can_read = false;
    bool can_write = false;
    bool listening = false;
    bool want_nodelay = false;
    bool want_keepalive = false;
    bool shutdown_requested = false;
    bool shutdown_done = false;
    // The last receive filled its buffer, so the next one may find bytes waiting.
    bool more_to_read = false;
    // A send is writing without the lock: what is queued, and a shutdown, wait for it.
    bool sending_directly = false;
    PendingRead pending_read;

    Interest interest() override {
        if (!socket.open()) return {};
        // A listening socket that already holds a connection accepted ahead stops asking to read,
        // so further connections wait in the kernel's backlog until an accept takes the held one.
        const bool read = pending_read.mode != ReadMode::none || (listening && !accepted.open());
        const bool write =
            !sending_directly && (connect_promise != nullptr || !write_queue.empty() ||
                                  (shutdown_requested && !shutdown_done));
        return Interest{socket.fd, read, write};
    }
    void on_ready(bool readable, bool writable) override;

    void accept_ahead();
    void read_ready();
    // False when a write would block.
    bool write_queued();
    void carry_out_shutdown();
};

void finalize_tcp(void* data) {
    // The record is unregistered under the lock so the loop stops dispatching to it before it is
    // freed. Because every pending operation holds a reference to the object, reaching this point
    // with one still pending panics instead of freeing state that is still in use.
    auto* tcp = static_cast<TcpSocket*>(data);
    Reactor& reactor = event_loop();
    EventLoopGuard guard(reactor.lock());
    reactor.unregister_socket(tcp->id);
    if (tcp->shutdown_promise != nullptr || tcp->accept_promise != nullptr ||
        tcp->pending_read.promise != nullptr || tcp->connect_promise != nullptr ||
        !tcp->write_queue.empty()) {
        lean_internal_panic("a TCP socket with pending operations was finalized");
    }
    sys_close(tcp->socket);
    sys_close(tcp->accepted);
    delete tcp;
}

void visit_tcp(void* data, ObjectVisitor visit, void* context) {
    auto* tcp = static_cast<TcpSocket*>(data);
    // Hands the accept, shutdown and read promises that the record holds to the visitor.
    for (vorpa_obj o : {tcp->accept_promise, tcp->shutdown_promise, tcp->pending_read.promise}) {
        if (o != nullptr) visit(context, o);
    }
}

const ExternalClass tcp_class = {finalize_tcp, visit_tcp};

TcpSocket* tcp_of(vorpa_obj o) {
    return static_cast<TcpSocket*>(external_data(o, &tcp_class, "expected a TCP socket object"));
}

// The caller holds the lock.
vorpa_obj new_tcp_object(Reactor& reactor) {
    // The object is marked as shared across threads because the loop thread also touches it. The
    // registration id is what wake_for and close_socket use to name this socket.
    auto* tcp = new TcpSocket();
    vorpa_obj object = mk_external(&tcp_class, tcp);
    vorpa_mark_mt(object);
    tcp->object = object;
    tcp->id = reactor.register_socket(tcp);
    return object;
}

int32_t set_keepalive(const SysSocket& socket, bool enable, uint32_t delay) {
    // keep_idle is set only when enabling. Any failure is translated to a uv code.
    int error = sys_set_option(socket, SocketOption::keep_alive, enable ? 1 : 0);
    if (error == 0 && enable) {
        error = sys_set_option(socket, SocketOption::keep_idle, static_cast<int>(delay));
    }
    return error == 0 ? 0 : socket_error_code(error);
}

// Applies the stored nodelay and keepalive wishes first. If one fails, the new socket is closed
// and the old one is left in place. A replaced socket is closed through the loop, and the read and
// write permissions are only ever added here.
int32_t tcp_install_socket(TcpSocket& tcp, SysSocket s, bool read, bool write) {
    int32_t code = 0;
    if (tcp.want_nodelay) {
        const int error = sys_set_option(s, SocketOption::no_delay, 1);
        if (error != 0) code = socket_error_code(error);
    }
    if (code == 0 && tcp.want_keepalive) code = set_keepalive(s, true, kKeepaliveInstalledDelay);
    if (code != 0) {
        sys_close(s);
        return code;
    }
    if (tcp.socket.open()) event_loop().close_socket(tcp.id, tcp.socket);
    tcp.socket = s;
    tcp.can_read |= read;
    tcp.can_write |= write;
    return 0;
}

int32_t tcp_ensure_socket(TcpSocket& tcp, bool ipv6, bool read, bool write) {
    // An open socket is reused. bind and listen pass false for both permissions, so they only
    // create a socket.
    if (tcp.socket.open()) {
        tcp.can_read |= read;
        tcp.can_write |= write;
        return 0;
    }
    SysSocket s;
    const int error = sys_socket_open(ipv6, false, s);
    if (error != 0) return socket_error_code(error);
    return tcp_install_socket(tcp, s, read, write);
}

void release_write(TcpSocket& tcp, const TcpWriteEntry& entry, int32_t code) {
    // Resolves the write's promise, then drops the entry's promise and data references and the
    // object reference that queue_write took.
    resolve_unit_promise(code, entry.promise);
    vorpa_dec(entry.promise);
    vorpa_dec(entry.data);
    vorpa_dec(tcp.object);  // the pending write's reference
}

// A DelayedConnect call (from_completion) acts only on a kept error. A writability call reads
// SO_ERROR, where EINPROGRESS means the connection is still in progress and the promise stays
// pending.
void finish_tcp_connect(TcpSocket& tcp, bool from_completion) {
    if (tcp.connect_promise == nullptr) return;
    int32_t code = tcp.delayed_error;
    if (code != 0) {
        tcp.delayed_error = 0;
    } else {
        if (from_completion) return;
        if (!tcp.socket.open()) lean_internal_panic("pending TCP connect without a socket");
        int pending = 0;
        const int error = sys_take_error(tcp.socket, pending);
        if (error != 0) {
            code = socket_error_code(error);
        } else if (pending != 0) {
            code = socket_error_code(pending);
            if (code == kEagain || pending == EINPROGRESS) return;  // still connecting
        }
    }
    vorpa_obj promise = tcp.connect_promise;
    tcp.connect_promise = nullptr;
    std::deque<TcpWriteEntry> cancelled;
    // On failure, writes queued behind the connect are taken out and cancelled with ECANCELED
    // after the connect's promise is resolved. On success, they stay queued, and on_ready writes
    // them once the connect is done.
    if (code < 0) cancelled.swap(tcp.write_queue);
    resolve_unit_promise(code, promise);
    vorpa_dec(promise);
    for (const TcpWriteEntry& entry : cancelled)
        release_write(tcp, entry, kEcanceled);
    // This may be the object's last reference. on_ready and DelayedConnect hold references of
    // their own so the record survives this.
    vorpa_dec(tcp.object);  // the connect's reference
}

// Reports a connect refused at once, or kept back by bind, from the loop thread.
class DelayedConnect final : public Completion {
  public:
    explicit DelayedConnect(vorpa_obj object) : object_(object) {}
    // The extra reference keeps the record alive while finish_tcp_connect drops the connect's
    // reference.
    void complete() override {
        TcpSocket* tcp = tcp_of(object_);
        vorpa_inc(object_);
        finish_tcp_connect(*tcp, true);
        vorpa_dec(object_);
    }

  private:
    vorpa_obj object_;  // borrowed from the connect's reference, which outlives this
};

vorpa_obj accept_success(vorpa_obj target) {
    return outcome_ok(target);
}

// An error code fails the promise and drops the target. Otherwise the connection held ahead moves
// into the target, whose reference passes to the outcome on success. If no connection is held, the
// accept fails with EAGAIN.
void complete_pending_accept(TcpSocket& tcp, int32_t code) {
    if (tcp.accept_promise == nullptr) return;
    vorpa_obj promise = tcp.accept_promise;
    vorpa_obj target = tcp.accept_target;
    tcp.accept_promise = nullptr;
    tcp.accept_target = nullptr;
    if (code < 0) {
        resolve_unit_promise(code, promise);
        vorpa_dec(promise);
        vorpa_dec(target);
    } else {
        SysSocket connection = tcp.accepted;
        tcp.accepted = SysSocket{};
        int32_t result = kEagain;
        if (connection.open()) {
            result = tcp_install_socket(*tcp_of(target), connection, true, true);
        }
        if (result == 0) {
            resolve_outcome(promise, accept_success(target));
        } else {
            vorpa_dec(target);
            resolve_unit_promise(result, promise);
        }
        vorpa_dec(promise);
    }
    vorpa_dec(tcp.object);  // the accept's reference
}

void TcpSocket::accept_ahead() {
    // After a successful accept, a waiting accept takes the connection at once and the loop
    // accepts another one ahead. With no accept waiting, the held connection ends the loop.
    while (listening && !accepted.open() && socket.open()) {
        SysSocket connection;
        const int error = sys_accept(socket, connection);
        if (error == 0) {
            accepted = connection;
            complete_pending_accept(*this, 0);
            continue;
        }
        if (is_would_block_errno(error)) return;
        const int32_t code = socket_error_code(error);
        // A connection aborted before it could be accepted is skipped. Any other error fails a
        // waiting accept and is dropped if none waits.
        if (code == kEconnaborted) continue;
        complete_pending_accept(*this, code);
        return;
    }
}

void TcpSocket::read_ready() {
    if (pending_read.mode == ReadMode::none) return;
    vorpa_obj outcome = nullptr;
    if (pending_read.mode == ReadMode::wait_readable) {
        // A wait for readability resolves with a boxed 1 and reads nothing.
        outcome = outcome_ok(vorpa_box(1));
    } else if (pending_read.size == 0) {
        outcome = outcome_error(kEnobufs);
    } else {
        if (!socket.open()) lean_internal_panic("pending TCP read without a socket");
        ReceiveTarget target(pending_read.size);
        size_t received = 0;
        const int error = sys_recv(socket, target.data(), target.capacity(), received);
        if (is_would_block_errno(error)) {
            // A would-block leaves the read pending for the loop and stops immediate retries.
            more_to_read = false;
            return;
        }
        if (error != 0) {
            outcome = outcome_error(socket_error_code(error));
        } else if (received == 0) {
            // Zero bytes means the peer closed its side, reported as none.
            outcome = outcome_ok(option_none());
        } else {
            // For example, a 4096-byte read that receives 4096 bytes sets more_to_read, so the
            // next recv tries the socket at once.
            more_to_read = received == target.capacity();
            outcome = shared_outcome_some(target.take(received));
        }
    }
    finish_read(pending_read, object, outcome);
}

// Writes what the socket takes of the entry: false when a write would block, the entry's place
// kept; true once all of it is written or the write failed (`code`).
bool write_entry(const SysSocket& socket, TcpWriteEntry& entry, int32_t& code) {
    // Kept from write to write, as its storage is.
    thread_local std::vector<iovec> slices;
    // The slices are rebuilt on each pass from the current chunk and offset, and empty chunks are
    // skipped.
    if (!socket.open()) lean_internal_panic("pending TCP write without a socket");
    const size_t chunks = as<ArrayObject>(entry.data)->size;
    code = 0;
    for (;;) {
        slices.clear();
        for (size_t i = entry.index; i < chunks; ++i) {
            vorpa_obj chunk = array_data(entry.data)[i];
            const size_t skip = i == entry.index ? entry.offset : 0;
            const size_t length = byte_array_size(chunk) - skip;
            if (length != 0) slices.push_back(iovec{scalar_array_data(chunk) + skip, length});
        }
        if (slices.empty()) return true;
        size_t sent = 0;
        // sys_send_vectored sends at most IOV_MAX slices per call, so a partial result is followed
        // by another pass until the socket would block or everything is written.
        const int error = sys_send_vectored(socket, slices.data(), slices.size(), sent);
        if (is_would_block_errno(error)) return false;
        if (error != 0) {
            code = socket_error_code(error);
            return true;
        }
        // For chunks of 10 and 20 bytes at offset 0 with 15 bytes sent, the first chunk is
        // finished (5 left over), then the second gets offset 5.
        while (entry.index < chunks) {
            const size_t left = byte_array_size(array_data(entry.data)[entry.index]) - entry.offset;
            if (sent < left) {
                entry.offset += sent;
                break;
            }
            sent -= left;
            ++entry.index;
            entry.offset = 0;
        }
    }
}

// With the lock held: queues the write (first when `first`: it was begun before those queued)
// for the loop, and answers its promise.
vorpa_obj queue_write(Reactor& reactor, TcpSocket& tcp, TcpWriteEntry entry, bool first) {
    // The loop thread writes this data, so it is marked as shared.
    vorpa_mark_mt(entry.data);
    // The entry's reference and the caller's.
    vorpa_obj promise = new_shared_promise(2);
    entry.promise = promise;
    // This reference is released by release_write when the write finishes or is cancelled.
    vorpa_inc(tcp.object);
    if (first) {
        tcp.write_queue.push_front(entry);
    } else {
        tcp.write_queue.push_back(entry);
    }
    // Updates the loop's interest so it starts watching for writability.
    reactor.wake_for(tcp.id, tcp.interest());
    return promise;
}

bool TcpSocket::write_queued() {
    // A direct send has its own bytes on the wire, so queued writes, and the shutdown that waits
    // on a drained queue, hold back until it finishes.
    if (sending_directly) return false;
    while (!write_queue.empty()) {
        int32_t code = 0;
        if (!write_entry(socket, write_queue.front(), code)) return false;
        // The entry is copied because pop_front destroys the front while release_write still needs
        // it.
        const TcpWriteEntry done = write_queue.front();
        write_queue.pop_front();
        release_write(*this, done, code);
    }
    return true;
}

void TcpSocket::carry_out_shutdown() {
    if (!shutdown_requested || shutdown_done) return;
    // Marked done before the call, so the shutdown runs once. Without a socket, it resolves with
    // ENOTCONN.
    shutdown_done = true;
    vorpa_obj promise = shutdown_promise;
    shutdown_promise = nullptr;
    int32_t code = kEnotconn;
    if (socket.open()) {
        const int error = sys_shutdown_write(socket);
        code = error == 0 ? 0 : socket_error_code(error);
    }
    resolve_unit_promise(code, promise);
    vorpa_dec(promise);
    vorpa_dec(object);  // the shutdown's reference
}

void TcpSocket::on_ready(bool readable, bool writable) {
    vorpa_obj self = object;
    // Held for the whole dispatch, because finishing an operation may drop the object's last other
    // reference.
    vorpa_inc(self);
    // The connect is settled first. Queued writes and the shutdown run only once no connect is
    // pending, and the shutdown only after write_queued has drained the queue.
    if (writable && connect_promise != nullptr) finish_tcp_connect(*this, false);
    if (readable) {
        accept_ahead();
        read_ready();
    }
    if (writable && connect_promise == nullptr && write_queued()) carry_out_shutdown();
    vorpa_dec(self);
}

template <class Body>
vorpa_obj with_tcp(vorpa_obj o, Body body) {
    TcpSocket* tcp = tcp_of(o);
    Reactor& reactor = event_loop();
    EventLoopGuard guard(reactor.lock());
    return body(*tcp, reactor);
}

vorpa_obj error_with_text(int32_t code, const char* text) {
    vorpa_obj details = mk_string_object(reinterpret_cast<const uint8_t*>(text), strlen(text));
    vorpa_obj error = io_error_from_uv(code, true, details);
    vorpa_dec(details);
    return io_result_error(error);
}

vorpa_obj parallel_accept_error() {
    return error_with_text(kEalready,
                           "parallel accept is not allowed! consider binding multiple sockets to "
                           "the same address and accepting on them instead");
}

// A receive that may find bytes waiting is tried at once, as the loop would on readiness.
vorpa_obj start_tcp_read(vorpa_obj o, ReadMode mode, uint64_t size) {
    TcpSocket* tcp = tcp_of(o);
    Reactor& reactor = event_loop();
    EventLoopGuard guard(reactor.lock());
    // Only one read may be pending at a time.
    if (tcp->pending_read.promise != nullptr) return io_error_result(kEalready);
    if (!tcp->can_read || !tcp->socket.open()) return io_error_result(kEnotconn);
    vorpa_obj promise = start_pending_read(tcp->pending_read, tcp->object, mode, size);
    // If the last receive filled its buffer, bytes may already be waiting. The attempt here may
    // finish the read, in which case the loop is not woken.
    if (mode == ReadMode::receive && tcp->more_to_read) tcp->read_ready();
    if (tcp->pending_read.promise != nullptr) reactor.wake_for(tcp->id, tcp->interest());
    return io_result_ok(promise);
}

vorpa_obj tcp_get_name(vorpa_obj o, bool peer) {
    return with_tcp(o, [&](TcpSocket& tcp, Reactor&) {
        // A kept bind or connect error is reported before any name.
        if (tcp.delayed_error != 0) return io_error_result(tcp.delayed_error);
        return socket_name_result(tcp.socket, peer);
    });
}

}  // namespace
}  // namespace vorpa::runtime::uv

using namespace vorpa::runtime;
using namespace vorpa::runtime::uv;

extern "C" vorpa_obj vorpa_lean_uv_tcp_new(void) {
    Reactor& reactor = event_loop();
    EventLoopGuard guard(reactor.lock());
    return io_result_ok(new_tcp_object(reactor));
}

extern "C" vorpa_obj vorpa_lean_uv_tcp_bind(vorpa_obj o, vorpa_obj address) {
    const Endpoint endpoint = endpoint_from_value(address);
    return with_tcp(o, [&](TcpSocket& tcp, Reactor&) {
        // The socket's family follows the address. It gets neither read nor write permission yet.
        int32_t code = tcp_ensure_socket(tcp, endpoint.ipv6, false, false);
        if (code != 0) return io_error_result(code);
        if (endpoint.ipv6) {
            // Clearing ipv6_only lets an IPv6 socket also accept IPv4 peers.
            const int error = sys_set_option(tcp.socket, SocketOption::ipv6_only, 0);
            if (error != 0) return io_errno_result(error);
        }
        const int error = sys_bind(tcp.socket, endpoint);
        code = error == 0 ? 0 : socket_error_code(error);
        // The error is kept and the bind reports success. listen returns the error, and connect
        // reports it through its promise.
        if (code == kEaddrinuse) {
            tcp.delayed_error = kEaddrinuse;
            return io_result_ok_unit();
        }
        if (code != 0) return io_error_result(code == kEafnosupport ? kEinval : code);
        // A later successful bind clears an error kept by an earlier one.
        tcp.delayed_error = 0;
        return io_result_ok_unit();
    });
}

extern "C" vorpa_obj vorpa_lean_uv_tcp_listen(vorpa_obj o, uint32_t backlog) {
    TcpSocket* tcp = tcp_of(o);
    Reactor& reactor = event_loop();
    int32_t code = 0;
    {
        EventLoopGuard guard(reactor.lock());
        code = tcp->delayed_error;
        // Without a bound socket, an IPv4 one is created.
        if (code == 0) code = tcp_ensure_socket(*tcp, false, false, false);
        if (code == 0) {
            // For example, a backlog of 4294967295 is clamped to INT32_MAX.
            const int limit = backlog > INT32_MAX ? INT32_MAX : static_cast<int>(backlog);
            const int error = sys_listen(tcp->socket, limit);
            if (error == 0) {
                tcp->listening = true;
            } else {
                code = socket_error_code(error);
            }
        }
    }
    // Woken after the lock is released, so the loop picks up the read interest that accepting
    // needs.
    reactor.wake();
    return code == 0 ? io_result_ok_unit() : io_error_result(code);
}

extern "C" vorpa_obj vorpa_lean_uv_tcp_connect(vorpa_obj o, vorpa_obj address) {
    TcpSocket* tcp = tcp_of(o);
    const Endpoint endpoint = endpoint_from_value(address);
    Reactor& reactor = event_loop();
    // One reference is returned to the caller. A second one is added below only if the connect
    // stays pending.
    vorpa_obj promise = new_shared_promise();
    int32_t code = 0;
    bool post = false;
    {
        EventLoopGuard guard(reactor.lock());
        if (tcp->connect_promise != nullptr) {
            code = kEalready;
        } else if (tcp->delayed_error != 0) {
            // A kept error is delivered through the promise from the loop thread, not returned
            // here.
            post = true;
        } else {
            code = tcp_ensure_socket(*tcp, endpoint.ipv6, true, true);
            if (code == 0) {
                bool at_once = false;
                const int error = sys_connect(tcp->socket, endpoint, at_once);
                code = error == 0 ? 0 : socket_error_code(error);
                // A refusal at once is handled the same way as a kept bind error, so the caller
                // always gets a promise.
                if (code == kEconnrefused) {
                    tcp->delayed_error = kEconnrefused;
                    post = true;
                    code = 0;
                }
            }
        }
        if (code == 0) {
            vorpa_inc(promise);
            vorpa_inc(tcp->object);
            tcp->connect_promise = promise;
        }
    }
    if (code != 0) {
        vorpa_dec(promise);
        return io_error_result(code);
    }
    if (post) {
        reactor.post(std::make_unique<DelayedConnect>(tcp->object));
    } else {
        reactor.wake();
    }
    return io_result_ok(promise);
}

extern "C" vorpa_obj vorpa_lean_uv_tcp_accept(vorpa_obj o) {
    TcpSocket* tcp = tcp_of(o);
    Reactor& reactor = event_loop();
    vorpa_obj promise = nullptr;
    {
        EventLoopGuard guard(reactor.lock());
        // The check runs before any object is created, so a rejected call allocates nothing.
        if (tcp->accept_promise != nullptr) return parallel_accept_error();
        promise = new_shared_promise();
        vorpa_obj target = new_tcp_object(reactor);
        // A connection held ahead resolves the promise now, without waiting for the loop.
        if (tcp->accepted.open()) {
            SysSocket connection = tcp->accepted;
            tcp->accepted = SysSocket{};
            const int32_t code = tcp_install_socket(*tcp_of(target), connection, true, true);
            if (code == 0) {
                resolve_outcome(promise, accept_success(target));
            } else {
                vorpa_dec(target);
                resolve_unit_promise(code, promise);
            }
        } else {
            // The pending accept holds one object reference and one promise reference, both
            // released by complete_pending_accept or cancel_accept.
            vorpa_inc(tcp->object);
            vorpa_inc(promise);
            tcp->accept_promise = promise;
            tcp->accept_target = target;
        }
    }
    reactor.wake();
    return io_result_ok(promise);
}

extern "C" vorpa_obj vorpa_lean_uv_tcp_try_accept(vorpa_obj o) {
    TcpSocket* tcp = tcp_of(o);
    Reactor& reactor = event_loop();
    vorpa_obj target = nullptr;
    int32_t code = kEagain;
    {
        EventLoopGuard guard(reactor.lock());
        if (tcp->accept_promise != nullptr) return parallel_accept_error();
        target = new_tcp_object(reactor);
        if (tcp->accepted.open()) {
            SysSocket connection = tcp->accepted;
            tcp->accepted = SysSocket{};
            code = tcp_install_socket(*tcp_of(target), connection, true, true);
        }
    }
    reactor.wake();
    // EAGAIN here only means no connection was held ahead. It becomes an ok none rather than an
    // error.
    if (code != 0) {
        vorpa_dec(target);
        if (code != kEagain) return io_error_result(code);
    }
    vorpa_obj holder = counted_ctor(1, 1, 0);
    vorpa_ctor_set(holder, 0, code == 0 ? option_some(target) : option_none());
    return io_result_ok(holder);
}

extern "C" vorpa_obj vorpa_lean_uv_tcp_cancel_accept(vorpa_obj o) {
    TcpSocket* tcp = tcp_of(o);
    Reactor& reactor = event_loop();
    vorpa_obj promise = nullptr;
    vorpa_obj target = nullptr;
    {
        EventLoopGuard guard(reactor.lock());
        // With no accept pending, cancelling does nothing and succeeds.
        if (tcp->accept_promise == nullptr) return io_result_ok_unit();
        promise = tcp->accept_promise;
        target = tcp->accept_target;
        tcp->accept_promise = nullptr;
        tcp->accept_target = nullptr;
    }
    // The promise is left unresolved; only the record's reference to it is dropped. The references
    // are dropped after the lock is released.
    vorpa_dec(promise);
    vorpa_dec(target);
    vorpa_dec(tcp->object);
    return io_result_ok_unit();
}

extern "C" vorpa_obj vorpa_lean_uv_tcp_recv(vorpa_obj o, uint64_t size) {
    return start_tcp_read(o, ReadMode::receive, size);
}

extern "C" vorpa_obj vorpa_lean_uv_tcp_wait_readable(vorpa_obj o) {
    return start_tcp_read(o, ReadMode::wait_readable, 0);
}

extern "C" vorpa_obj vorpa_lean_uv_tcp_cancel_recv(vorpa_obj o) {
    TcpSocket* tcp = tcp_of(o);
    return cancel_read(tcp->pending_read, tcp->object);
}

extern "C" vorpa_obj vorpa_lean_uv_tcp_send(vorpa_obj o, vorpa_obj data) {
    TcpSocket* tcp = tcp_of(o);
    // An empty array is answered without touching the socket.
    if (as<ArrayObject>(data)->size == 0) return empty_send_result(data);
    Reactor& reactor = event_loop();
    TcpWriteEntry entry{nullptr, data};
    vorpa_obj promise = nullptr;
    int32_t code = 0;
    SysSocket direct;
    {
        EventLoopGuard guard(reactor.lock());
        if (!tcp->socket.open()) {
            // There is no socket at all, or sends come after a shutdown request (EPIPE), or the
            // socket was never connected or accepted (EPIPE).
            code = kEbadf;
        } else if (!tcp->can_write) {
            code = kEpipe;
        } else if (tcp->write_queue.empty() && tcp->connect_promise == nullptr &&
                   !tcp->sending_directly) {
            tcp->sending_directly = true;
            direct = tcp->socket;
        } else {
            promise = queue_write(reactor, *tcp, entry, false);
        }
    }
    if (code != 0) {
        vorpa_dec(data);
        return io_error_result(code);
    }
    if (!direct.open()) return io_result_ok(promise);
    // Alone in the queue of a connected socket, the write goes out at once, as the loop would
    // write it on readiness, and without the lock, which every other socket's operations and
    // the loop's dispatch need: the socket stays open while this call holds its object, and
    // the loop leaves its writes alone meanwhile. What the socket does not take waits for it.
    int32_t failure = 0;
    const bool written = write_entry(direct, entry, failure);
    {
        EventLoopGuard guard(reactor.lock());
        tcp->sending_directly = false;
        if (!written) {
            // The unsent rest goes to the front, ahead of sends queued while this one wrote, so
            // the bytes stay in order.
            promise = queue_write(reactor, *tcp, entry, true);
        } else {
            // Sends queued, or a shutdown asked, while this one wrote.
            if (const Interest interest = tcp->interest(); interest.write) {
                reactor.wake_for(tcp->id, interest);
            }
            if (failure != 0) {
                // A failed direct write still answers with a promise, already resolved with the
                // error.
                promise = new_shared_promise();
                resolve_unit_promise(failure, promise);
            }
        }
    }
    if (!written) return io_result_ok(promise);
    // The data reference is no longer needed once every byte was written or the write failed.
    vorpa_dec(data);
    return io_result_ok(promise != nullptr ? promise : finished_unit_promise());
}

extern "C" vorpa_obj vorpa_lean_uv_tcp_shutdown(vorpa_obj o) {
    TcpSocket* tcp = tcp_of(o);
    Reactor& reactor = event_loop();
    vorpa_obj promise = nullptr;
    {
        EventLoopGuard guard(reactor.lock());
        // Checked before the next test, so a second request while one is pending gets EALREADY
        // with a message rather than ENOTCONN.
        if (tcp->shutdown_promise != nullptr) {
            return error_with_text(kEalready, "shutdown already in progress");
        }
        if (!tcp->can_write || tcp->shutdown_done || tcp->shutdown_requested) {
            return io_error_result(kEnotconn);
        }
        promise = new_shared_promise();
        tcp->shutdown_promise = promise;
        tcp->shutdown_requested = true;
        // Cleared at once so later sends fail with EPIPE. The shutdown itself runs from on_ready
        // once the queued writes have drained.
        tcp->can_write = false;
        vorpa_inc(promise);
        vorpa_inc(tcp->object);
    }
    reactor.wake();
    return io_result_ok(promise);
}

extern "C" vorpa_obj vorpa_lean_uv_tcp_getsockname(vorpa_obj o) {
    return tcp_get_name(o, false);
}

extern "C" vorpa_obj vorpa_lean_uv_tcp_getpeername(vorpa_obj o) {
    return tcp_get_name(o, true);
}

extern "C" vorpa_obj vorpa_lean_uv_tcp_nodelay(vorpa_obj o) {
    return with_tcp(o, [&](TcpSocket& tcp, Reactor&) {
        if (tcp.socket.open()) {
            const int error = sys_set_option(tcp.socket, SocketOption::no_delay, 1);
            if (error != 0) return io_errno_result(error);
        }
        // Remembered so sockets installed later, whether by accept or by connect, also get
        // no_delay.
        tcp.want_nodelay = true;
        return io_result_ok_unit();
    });
}

extern "C" vorpa_obj vorpa_lean_uv_tcp_keepalive(vorpa_obj o, uint8_t enable, uint32_t delay) {
    return with_tcp(o, [&](TcpSocket& tcp, Reactor&) {
        if (tcp.socket.open()) {
            const int32_t code = set_keepalive(tcp.socket, enable != 0, delay);
            if (code != 0) return io_error_result(code);
        }
        // Only the flag is kept for later sockets. They get kKeepaliveInstalledDelay instead of
        // `delay`.
        tcp.want_keepalive = enable != 0;
        return io_result_ok_unit();
    });
}
