/*
 * Thin wrappers over the BSD socket calls for the reactor's non-blocking sockets. Each one answers
 * 0 or the errno value instead of leaving it in errno, and its results go through out-parameters.
 * Endpoints are turned into sockaddr structures and back, with ports in network byte order. Calls
 * that a signal may interrupt are retried through retry(), and a single transfer is capped at
 * kMaxTransfer bytes.
 */
#include "runtime/uv/sys_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace vorpa::runtime::uv {
namespace {

// The largest positive 32-bit value: one call moves at most this many bytes, so a longer buffer is
// transferred in part and the caller sees the smaller count.
constexpr size_t kMaxTransfer = 0x7FFFFFFF;

// Runs a system call again while a signal interrupts it; answers errno or 0.
template <class Call>
int retry(Call call) {
    // A negative result with EINTR repeats the call. Any other failure answers its errno, and a
    // result of 0 or more answers 0, the result itself being left in the lambda's captured
    // variable.
    for (;;) {
        if (call() >= 0) return 0;
        if (errno != EINTR) return errno;
    }
}

}  // namespace

// Only the family is chosen; every other field keeps Endpoint's defaults.
Endpoint unspecified_endpoint(bool ipv6) {
    Endpoint endpoint;
    endpoint.ipv6 = ipv6;
    return endpoint;
}

socklen_t endpoint_to_sockaddr(const Endpoint& endpoint, sockaddr_storage& storage) {
    // Zeroing first leaves the padding and unused fields of the chosen structure at zero.
    std::memset(&storage, 0, sizeof(storage));
    if (endpoint.ipv6) {
        auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
        address->sin6_family = AF_INET6;
        // Port 8080 is stored as the bytes 0x1F 0x90.
        address->sin6_port = htons(endpoint.port);
        address->sin6_flowinfo = endpoint.flow_info;
        std::memcpy(&address->sin6_addr, endpoint.address.data(), 16);
        address->sin6_scope_id = endpoint.scope_id;
        return sizeof(sockaddr_in6);
    }
    auto* address = reinterpret_cast<sockaddr_in*>(&storage);
    address->sin_family = AF_INET;
    address->sin_port = htons(endpoint.port);
    std::memcpy(&address->sin_addr, endpoint.address.data(), 4);
    return sizeof(sockaddr_in);
}

// `out` is reset first, so a false answer leaves a default endpoint. A family other than IPv4 or
// IPv6, or a length too short for the whole structure, answers false.
bool endpoint_from_sockaddr(const sockaddr_storage& storage, socklen_t length, Endpoint& out) {
    out = Endpoint{};
    if (storage.ss_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        const auto* address = reinterpret_cast<const sockaddr_in*>(&storage);
        std::memcpy(out.address.data(), &address->sin_addr, 4);
        out.port = ntohs(address->sin_port);
        return true;
    }
    if (storage.ss_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        const auto* address = reinterpret_cast<const sockaddr_in6*>(&storage);
        out.ipv6 = true;
        std::memcpy(out.address.data(), &address->sin6_addr, 16);
        out.port = ntohs(address->sin6_port);
        out.flow_info = address->sin6_flowinfo;
        out.scope_id = address->sin6_scope_id;
        return true;
    }
    return false;
}

int sys_socket_open(bool ipv6, bool udp, SysSocket& out) {
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET,
                            (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            udp ? IPPROTO_UDP : IPPROTO_TCP);
    // On failure `out` is left untouched.
    if (fd < 0) return errno;
    out = SysSocket{fd, ipv6};
    return 0;
}

int sys_accept(const SysSocket& listener, SysSocket& out) {
    sockaddr_storage peer{};
    socklen_t length = sizeof(peer);
    int fd = -1;
    const int error = retry([&] {
        fd = ::accept4(listener.fd, reinterpret_cast<sockaddr*>(&peer), &length,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
        return fd;
    });
    if (error != 0) return error;
    // The family comes from the peer's address; when that is neither IPv4 nor IPv6, the listener's
    // family is used.
    const bool ipv6 = peer.ss_family == AF_INET6  ? true
                      : peer.ss_family == AF_INET ? false
                                                  : listener.ipv6;
    out = SysSocket{fd, ipv6};
    return 0;
}

int sys_bind(const SysSocket& socket, const Endpoint& endpoint) {
    sockaddr_storage storage;
    const socklen_t length = endpoint_to_sockaddr(endpoint, storage);
    return ::bind(socket.fd, reinterpret_cast<sockaddr*>(&storage), length) == 0 ? 0 : errno;
}

int sys_connect(const SysSocket& socket, const Endpoint& endpoint, bool& connected) {
    sockaddr_storage storage;
    const socklen_t length = endpoint_to_sockaddr(endpoint, storage);
    // `connected` is true only when the connection completed at once. EINPROGRESS or EINTR answers
    // 0 with `connected` false, and the result appears later as the socket's pending error (see
    // sys_take_error).
    connected = false;
    if (::connect(socket.fd, reinterpret_cast<sockaddr*>(&storage), length) == 0) {
        connected = true;
        return 0;
    }
    // An interrupted connect goes on in the background, as one in progress does.
    if (errno == EINPROGRESS || errno == EINTR) return 0;
    return errno;
}

int sys_listen(const SysSocket& socket, int backlog) {
    return ::listen(socket.fd, backlog) == 0 ? 0 : errno;
}

int sys_shutdown_write(const SysSocket& socket) {
    return ::shutdown(socket.fd, SHUT_WR) == 0 ? 0 : errno;
}

int sys_recv(const SysSocket& socket, uint8_t* buffer, size_t length, size_t& received) {
    ssize_t count = 0;
    const int error = retry([&] {
        count = ::recv(socket.fd, buffer, std::min(length, kMaxTransfer), 0);
        return count;
    });
    // A success with 0 bytes is a closed stream, as recv reports it; on any error `received` is 0.
    received = error == 0 ? static_cast<size_t>(count) : 0;
    return error;
}

int sys_send_to(const SysSocket& socket, const uint8_t* bytes, size_t length,
                const Endpoint* destination, size_t& sent) {
    sockaddr_storage storage;
    socklen_t address_length = 0;
    // Without a destination the address is null with length 0, which suits a connected socket.
    if (destination != nullptr) address_length = endpoint_to_sockaddr(*destination, storage);
    ssize_t count = 0;
    const int error = retry([&] {
        // MSG_NOSIGNAL makes a write to a closed peer answer EPIPE instead of raising SIGPIPE.
        count = ::sendto(socket.fd, bytes, std::min(length, kMaxTransfer), MSG_NOSIGNAL,
                         destination != nullptr ? reinterpret_cast<sockaddr*>(&storage) : nullptr,
                         address_length);
        return count;
    });
    sent = error == 0 ? static_cast<size_t>(count) : 0;
    return error;
}

int sys_recv_from(const SysSocket& socket, uint8_t* buffer, size_t length, size_t& received,
                  Endpoint& sender, bool& has_sender) {
    sockaddr_storage storage{};
    socklen_t address_length = sizeof(storage);
    ssize_t count = 0;
    const int error = retry([&] {
        // recvfrom overwrites the length, so each attempt starts again from the full storage size.
        address_length = sizeof(storage);
        count = ::recvfrom(socket.fd, buffer, std::min(length, kMaxTransfer), 0,
                           reinterpret_cast<sockaddr*>(&storage), &address_length);
        return count;
    });
    received = 0;
    has_sender = false;
    if (error != 0) return error;
    // Linux cuts a datagram longer than the buffer and reports the bytes it kept.
    received = static_cast<size_t>(count);
    // has_sender is false when no address came back or its family is unknown.
    has_sender = address_length >= 1 && endpoint_from_sockaddr(storage, address_length, sender);
    return 0;
}

int sys_send_vectored(const SysSocket& socket, const iovec* slices, size_t count, size_t& sent) {
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(slices);
    // Slices beyond IOV_MAX are left out of this call; `sent` counts bytes and may end inside a
    // slice, so the caller resumes from that count.
    message.msg_iovlen = std::min<size_t>(count, IOV_MAX);
    ssize_t written = 0;
    const int error = retry([&] {
        written = ::sendmsg(socket.fd, &message, MSG_NOSIGNAL);
        return written;
    });
    sent = error == 0 ? static_cast<size_t>(written) : 0;
    return error;
}

int sys_take_error(const SysSocket& socket, int& pending) {
    socklen_t length = sizeof(pending);
    pending = 0;
    // Reading SO_ERROR also clears it. The return value is getsockopt's own failure, while
    // `pending` holds the socket's error, or 0 when there is none.
    return ::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &pending, &length) == 0 ? 0 : errno;
}

int sys_socket_name(const SysSocket& socket, bool peer, Endpoint& out) {
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    auto* address = reinterpret_cast<sockaddr*>(&storage);
    if ((peer ? ::getpeername(socket.fd, address, &length)
              : ::getsockname(socket.fd, address, &length)) != 0) {
        return errno;
    }
    // An address that is neither IPv4 nor IPv6 answers EINVAL.
    return endpoint_from_sockaddr(storage, length, out) ? 0 : EINVAL;
}

int sys_set_option(const SysSocket& socket, SocketOption option, int value) {
    struct LevelAndName {
        int level;
        int name;
    };
    static constexpr LevelAndName kOptions[] = {
        {SOL_SOCKET, SO_REUSEADDR},
        {SOL_SOCKET, SO_KEEPALIVE},
        {IPPROTO_TCP, TCP_NODELAY},
        {IPPROTO_TCP, TCP_KEEPIDLE},
        {SOL_SOCKET, SO_BROADCAST},
        {IPPROTO_IPV6, IPV6_V6ONLY},
        {IPPROTO_IP, IP_TTL},
        {IPPROTO_IP, IP_MULTICAST_TTL},
        {IPPROTO_IP, IP_MULTICAST_LOOP},
        {IPPROTO_IPV6, IPV6_UNICAST_HOPS},
        {IPPROTO_IPV6, IPV6_MULTICAST_HOPS},
        {IPPROTO_IPV6, IPV6_MULTICAST_LOOP},
    };
    // The table is indexed by the option's enum value, so its order must follow the enum's.
    const LevelAndName& entry = kOptions[static_cast<size_t>(option)];
    return sys_set_raw_option(socket, entry.level, entry.name, &value, sizeof(value));
}

int sys_set_raw_option(const SysSocket& socket, int level, int option, const void* value,
                       socklen_t length) {
    return ::setsockopt(socket.fd, level, option, value, length) == 0 ? 0 : errno;
}

void sys_close(SysSocket& socket) {
    if (socket.fd >= 0) ::close(socket.fd);
    // Resetting the descriptor makes a second close do nothing.
    socket.fd = -1;
}

}  // namespace vorpa::runtime::uv
