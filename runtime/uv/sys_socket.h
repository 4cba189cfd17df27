#pragma once

// The OS layer of the event loop's sockets: owned non-blocking sockets, one wrapper per
// socket call, and the runtime's socket address (Endpoint). No wrapper ever waits; every
// failure is the call's errno (0 is success), which callers translate with
// uv_code_from_errno.

#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorpa::runtime::uv {

struct Endpoint {
    bool ipv6 = false;
    std::array<uint8_t, 16> address{};  // network order; the first 4 bytes for IPv4
    uint16_t port = 0;
    uint32_t flow_info = 0;  // IPv6 only
    uint32_t scope_id = 0;   // IPv6 only
};

// An owned socket; -1 means none.
struct SysSocket {
    int fd = -1;
    bool ipv6 = false;

    bool open() const { return fd >= 0; }
};

// The unspecified address (0.0.0.0 or ::) of a family, port 0.
Endpoint unspecified_endpoint(bool ipv6);

socklen_t endpoint_to_sockaddr(const Endpoint& endpoint, sockaddr_storage& storage);
// False for a family other than IPv4 and IPv6.
bool endpoint_from_sockaddr(const sockaddr_storage& storage, socklen_t length, Endpoint& out);

int sys_socket_open(bool ipv6, bool udp, SysSocket& out);
// EAGAIN when no connection is waiting.
int sys_accept(const SysSocket& listener, SysSocket& out);
int sys_bind(const SysSocket& socket, const Endpoint& endpoint);
// 0 with `connected` false while the connection is in progress.
int sys_connect(const SysSocket& socket, const Endpoint& endpoint, bool& connected);
int sys_listen(const SysSocket& socket, int backlog);
int sys_shutdown_write(const SysSocket& socket);
int sys_recv(const SysSocket& socket, uint8_t* buffer, size_t length, size_t& received);
// Without a destination the socket's connected peer.
int sys_send_to(const SysSocket& socket, const uint8_t* bytes, size_t length,
                const Endpoint* destination, size_t& sent);
// A datagram longer than the buffer fills it; `has_sender` is false when the platform names
// no sender of a known family.
int sys_recv_from(const SysSocket& socket, uint8_t* buffer, size_t length, size_t& received,
                  Endpoint& sender, bool& has_sender);
// At most IOV_MAX slices go out per call.
int sys_send_vectored(const SysSocket& socket, const iovec* slices, size_t count, size_t& sent);
// The socket's pending error (SO_ERROR), which reading clears.
int sys_take_error(const SysSocket& socket, int& pending);
// EINVAL for an address of an unknown family.
int sys_socket_name(const SysSocket& socket, bool peer, Endpoint& out);

enum class SocketOption : uint8_t {
    reuse_address,
    keep_alive,
    no_delay,
    keep_idle,
    broadcast,
    ipv6_only,
    ip_ttl,
    ip_multicast_ttl,
    ip_multicast_loop,
    ipv6_unicast_hops,
    ipv6_multicast_hops,
    ipv6_multicast_loop,
};
int sys_set_option(const SysSocket& socket, SocketOption option, int value);
int sys_set_raw_option(const SysSocket& socket, int level, int option, const void* value,
                       socklen_t length);
void sys_close(SysSocket& socket);

}  // namespace vorpa::runtime::uv
