#pragma once

// Addresses as Lean values (IPv4, IPv6 and MAC addresses, IP addresses, socket addresses)
// and the textual forms of IPv4 and IPv6 addresses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/core/vorpa_api.h"
#include "runtime/uv/sys_socket.h"

namespace vorpa::runtime::uv {

using Ipv4Bytes = std::array<uint8_t, 4>;
using Ipv6Bytes = std::array<uint8_t, 16>;

// Values take their arguments borrowed and answer new objects.
vorpa_obj endpoint_to_value(const Endpoint& endpoint);  // flow info and scope id dropped
Endpoint endpoint_from_value(vorpa_obj socket_address);
vorpa_obj ipv4_to_value(const uint8_t* bytes);
vorpa_obj ipv6_to_value(const uint8_t* bytes);
vorpa_obj mac_to_value(const uint8_t* bytes);
Ipv4Bytes ipv4_from_value(vorpa_obj address);
Ipv6Bytes ipv6_from_value(vorpa_obj address);
// An IP address value (tag 0 IPv4, tag 1 IPv6) as an Endpoint with port 0.
Endpoint ip_address_from_value(vorpa_obj ip_address);
// The IP address value of an Endpoint's address; the port is left out.
vorpa_obj ip_to_value(const Endpoint& address);

// `some value` (consumed) and none, as Lean's Option.
vorpa_obj option_some(vorpa_obj value);
inline vorpa_obj option_none() {
    return vorpa_box(0);
}

std::string format_ipv4(const uint8_t* bytes);
std::string format_ipv6(const uint8_t* bytes);
// Four decimal numbers 0 ... 255 separated by single dots, no leading zeros, nothing else.
std::optional<Ipv4Bytes> parse_ipv4(std::string_view text);
std::optional<Ipv6Bytes> parse_ipv6(std::string_view text);
// The text up to a "%" zone suffix, which is ignored.
std::optional<Ipv6Bytes> parse_ipv6_scoped(std::string_view text);

// The bytes of a String (borrowed) without its NUL; none when they contain a NUL byte.
std::optional<std::string_view> string_bytes_no_nul(vorpa_obj s);

}  // namespace vorpa::runtime::uv
