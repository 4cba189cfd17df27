/*
 * Converts between raw address bytes, Endpoints and the Lean values for IPv4, IPv6, MAC, IP and
 * socket addresses, and between IPv4 and IPv6 bytes and their text. An address value holds an
 * array of boxed numbers: four octets, eight 16-bit groups or six bytes. IP and socket address
 * values wrap such an array in a constructor whose tag picks the family. The socket address value
 * adds a 16-bit port in a nested constructor. The parsers reject bad text with an empty optional,
 * and the extern "C" entry points combine them with string_bytes_no_nul to build Option results.
 */
#include "runtime/uv/address.h"

#include <cstring>

#include "runtime/core/object.h"
#include "runtime/uv/outcome.h"
#include "runtime/values/array.h"
#include "runtime/values/string.h"

namespace vorpa::runtime::uv {
namespace {

// The array gets count as both its size and its capacity, and each element is a boxed scalar.
vorpa_obj boxed_array(const uint32_t* values, size_t count) {
    vorpa_obj array = alloc_array(count, count);
    for (size_t i = 0; i < count; ++i)
        array_data(array)[i] = vorpa_box(values[i]);
    return array;
}

// The -1 for a non-digit is how parse_ipv6 tells digits from separators.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Tag 1 with one object field and no scalar bytes, matching option_none's boxed 0 for the other
// case.
vorpa_obj option_some(vorpa_obj value) {
    vorpa_obj some = counted_ctor(1, 1, 0);
    vorpa_ctor_set(some, 0, value);
    return some;
}

vorpa_obj ipv4_to_value(const uint8_t* bytes) {
    const uint32_t octets[4] = {bytes[0], bytes[1], bytes[2], bytes[3]};
    return boxed_array(octets, 4);
}

// Groups are big-endian: the bytes 0x20, 0x01 give the group 0x2001.
vorpa_obj ipv6_to_value(const uint8_t* bytes) {
    uint32_t groups[8];
    for (size_t i = 0; i < 8; ++i)
        groups[i] = uint32_t{bytes[2 * i]} << 8 | bytes[2 * i + 1];
    return boxed_array(groups, 8);
}

vorpa_obj mac_to_value(const uint8_t* bytes) {
    uint32_t octets[6];
    for (size_t i = 0; i < 6; ++i)
        octets[i] = bytes[i];
    return boxed_array(octets, 6);
}

// Reads the first four elements and keeps only the low 8 bits of each; the array must hold at
// least four elements.
Ipv4Bytes ipv4_from_value(vorpa_obj address) {
    Ipv4Bytes bytes{};
    for (size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(vorpa_unbox(array_data(address)[i]));
    return bytes;
}

Ipv6Bytes ipv6_from_value(vorpa_obj address) {
    Ipv6Bytes bytes{};
    for (size_t i = 0; i < 8; ++i) {
        // Each group is cut to 16 bits and split high byte first, so 0x2001 becomes 0x20, 0x01.
        const size_t group = vorpa_unbox(array_data(address)[i]) & 0xFFFF;
        bytes[2 * i] = static_cast<uint8_t>(group >> 8);
        bytes[2 * i + 1] = static_cast<uint8_t>(group);
    }
    return bytes;
}

namespace {

// An IPv4 (tag 0) or IPv6 address value as an Endpoint with port 0.
Endpoint address_with_tag(uint32_t tag, vorpa_obj address) {
    Endpoint endpoint;
    endpoint.ipv6 = tag != 0;
    if (endpoint.ipv6) {
        endpoint.address = ipv6_from_value(address);
    } else {
        // Only the first four bytes of endpoint.address are written; the rest keep the Endpoint's
        // default.
        const Ipv4Bytes bytes = ipv4_from_value(address);
        std::memcpy(endpoint.address.data(), bytes.data(), 4);
    }
    return endpoint;
}

}  // namespace

Endpoint ip_address_from_value(vorpa_obj ip_address) {
    return address_with_tag(vorpa_obj_tag(ip_address), vorpa_ctor_get(ip_address, 0));
}

// Inverse of ip_address_from_value: tag 1 for IPv6 and 0 for IPv4, with one field holding the
// number array.
vorpa_obj ip_to_value(const Endpoint& address) {
    vorpa_obj value = counted_ctor(address.ipv6 ? 1 : 0, 1, 0);
    vorpa_ctor_set(value, 0,
                   address.ipv6 ? ipv6_to_value(address.address.data())
                                : ipv4_to_value(address.address.data()));
    return value;
}

vorpa_obj endpoint_to_value(const Endpoint& endpoint) {
    vorpa_obj address = endpoint.ipv6 ? ipv6_to_value(endpoint.address.data())
                                      : ipv4_to_value(endpoint.address.data());
    // Inner constructor: tag 0, the address array as its one field, and the port as a uint16 in
    // the scalar area just after that field.
    vorpa_obj with_port = counted_ctor(0, 1, sizeof(uint16_t));
    vorpa_ctor_set(with_port, 0, address);
    vorpa_ctor_set_uint16(with_port, sizeof(vorpa_obj), endpoint.port);
    // The outer tag follows the family, as in ip_to_value.
    vorpa_obj socket_address = counted_ctor(endpoint.ipv6 ? 1 : 0, 1, 0);
    vorpa_ctor_set(socket_address, 0, with_port);
    return socket_address;
}

Endpoint endpoint_from_value(vorpa_obj socket_address) {
    // The socket address has the IP address value's shape: the same tags, one field.
    vorpa_obj with_port = vorpa_ctor_get(socket_address, 0);
    Endpoint endpoint =
        address_with_tag(vorpa_obj_tag(socket_address), vorpa_ctor_get(with_port, 0));
    // Same offset that endpoint_to_value writes the port at.
    endpoint.port = vorpa_ctor_get_uint16(with_port, sizeof(vorpa_obj));
    return endpoint;
}

std::string format_ipv4(const uint8_t* bytes) {
    std::string text;
    for (size_t i = 0; i < 4; ++i) {
        if (i != 0) text += '.';
        text += std::to_string(bytes[i]);
    }
    return text;
}

// Lowercase hex groups without leading zeros; the longest zero run of two or more groups becomes
// "::"; the last 32 bits print dotted after an all-zero or ::ffff prefix.
std::string format_ipv6(const uint8_t* bytes) {
    uint32_t groups[8];
    for (size_t i = 0; i < 8; ++i)
        groups[i] = uint32_t{bytes[2 * i]} << 8 | bytes[2 * i + 1];
    // The longest run of zero groups, the first of equal ones; shorter than 2 is none.
    int best_start = -1, best_length = 0, run_start = -1, run_length = 0;
    // Going to i == 8 closes a run that reaches the last group; the strict > keeps the first of
    // equally long runs.
    for (int i = 0; i <= 8; ++i) {
        if (i < 8 && groups[i] == 0) {
            if (run_start < 0) run_start = i;
            ++run_length;
        } else if (run_start >= 0) {
            if (best_start < 0 || run_length > best_length) {
                best_start = run_start;
                best_length = run_length;
            }
            run_start = -1;
            run_length = 0;
        }
    }
    // A lone zero group is printed as "0", not compressed.
    if (best_length < 2) best_start = -1;
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 8; ++i) {
        // Only the run's first group writes a ':', and the next written group adds its own, giving
        // "::". For 2001:db8:0:0:0:0:0:1 the run is 2..6, and the text becomes "2001:db8:" then
        // "2001:db8::1".
        if (best_start >= 0 && i >= best_start && i < best_start + best_length) {
            if (i == best_start) text += ':';
            continue;
        }
        if (i != 0) text += ':';
        if (i == 6 && best_start == 0 &&
            (best_length == 6 || (best_length == 5 && groups[5] == 0xFFFF))) {
            return text + format_ipv4(bytes + 12);
        }
        char digits[4];
        int count = 0;
        uint32_t group = groups[i];
        // The do-while prints 0 as "0"; digits come out lowest first and are written back in
        // reverse, so 0xdb8 gives "db8".
        do {
            digits[count++] = kHex[group & 0xF];
            group >>= 4;
        } while (group != 0);
        while (count > 0)
            text += digits[--count];
    }
    // A run reaching the end gets no separator from a later group, so one is added: all zeros
    // gives "::", and 1 followed by seven zeros gives "1::".
    if (best_start >= 0 && best_start + best_length == 8) text += ':';
    return text;
}

std::optional<Ipv4Bytes> parse_ipv4(std::string_view text) {
    Ipv4Bytes bytes{};
    size_t octets = 0;
    bool saw_digit = false;
    uint32_t value = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            // A digit after an octet that is still 0 means a leading zero, so "01" and "00" fail
            // while "0" passes.
            if (saw_digit && value == 0) return std::nullopt;  // a leading zero
            value = value * 10 + static_cast<uint32_t>(c - '0');
            // Checking after each digit keeps value at most 2559 before the test, so it cannot
            // overflow.
            if (value > 255) return std::nullopt;
            if (!saw_digit) {
                if (++octets > 4) return std::nullopt;
                saw_digit = true;
            }
            bytes[octets - 1] = static_cast<uint8_t>(value);
        } else if (c == '.' && saw_digit) {
            if (octets == 4) return std::nullopt;
            saw_digit = false;
            value = 0;
        } else {
            return std::nullopt;
        }
    }
    // "1.2.3" fails for too few octets, and "1.2.3." fails for its trailing dot.
    if (octets < 4 || !saw_digit) return std::nullopt;
    return bytes;
}

std::optional<Ipv6Bytes> parse_ipv6(std::string_view text) {
    if (text.empty()) return std::nullopt;
    size_t i = 0;
    // A leading colon must be "::"; starting at index 1 lets the second colon count as an empty
    // group. For "::1", gap_at is 0, the bytes 00 01 are written, and the gap step moves them to
    // bytes 14 and 15.
    if (text[0] == ':') {
        if (text.size() < 2 || text[1] != ':') return std::nullopt;
        i = 1;
    }
    Ipv6Bytes bytes{};
    size_t written = 0;
    long gap_at = -1;  // where "::" stood, in bytes written
    size_t group_start = i;
    uint32_t value = 0;
    int digits = 0;
    while (i < text.size()) {
        const char c = text[i++];
        const int digit = hex_digit(c);
        if (digit >= 0) {
            // More than four hex digits fail, so value never exceeds 0xFFFF.
            if (++digits > 4) return std::nullopt;
            value = value << 4 | static_cast<uint32_t>(digit);
            continue;
        }
        if (c == ':') {
            group_start = i;
            // A colon right after a colon marks the "::" gap; a second gap fails, and so does
            // ":::".
            if (digits == 0) {
                if (gap_at >= 0) return std::nullopt;
                gap_at = static_cast<long>(written);
                continue;
            }
            // A trailing single colon such as "1:" fails, as does a ninth group.
            if (i == text.size() || written + 2 > 16) return std::nullopt;
            bytes[written++] = static_cast<uint8_t>(value >> 8);
            bytes[written++] = static_cast<uint8_t>(value);
            value = 0;
            digits = 0;
            continue;
        }
        // A dot means the current group starts an embedded IPv4 tail. It is reparsed from
        // group_start to the end, and the hex value read so far is dropped. Without room for four
        // more bytes, the dot falls through to the failure below.
        if (c == '.' && written + 4 <= 16) {
            const auto quad = parse_ipv4(text.substr(group_start));
            if (!quad) return std::nullopt;
            std::memcpy(bytes.data() + written, quad->data(), 4);
            written += 4;
            digits = 0;
            break;
        }
        return std::nullopt;
    }
    if (digits > 0) {
        if (written + 2 > 16) return std::nullopt;
        bytes[written++] = static_cast<uint8_t>(value >> 8);
        bytes[written++] = static_cast<uint8_t>(value);
    }
    // The bytes written after the gap move to the end and the gap is zero-filled. For "1::2", the
    // bytes 00 02 at 2..3 go to 14..15, and bytes 2..13 become zero.
    if (gap_at >= 0) {
        // "::" must stand for at least one group.
        if (written == 16) return std::nullopt;
        const size_t tail = written - static_cast<size_t>(gap_at);
        std::memmove(bytes.data() + 16 - tail, bytes.data() + gap_at, tail);
        std::memset(bytes.data() + gap_at, 0, 16 - tail - static_cast<size_t>(gap_at));
        written = 16;
    }
    if (written != 16) return std::nullopt;
    return bytes;
}

std::optional<Ipv6Bytes> parse_ipv6_scoped(std::string_view text) {
    const size_t zone = text.find('%');
    if (zone == std::string_view::npos) return parse_ipv6(text);
    // A '%' at index 46 or later rejects the text; the zone itself is never parsed.
    if (zone >= 46) return std::nullopt;
    return parse_ipv6(text.substr(0, zone));
}

std::optional<std::string_view> string_bytes_no_nul(vorpa_obj s) {
    // The String's size counts its terminating NUL, hence the minus one; an embedded NUL rejects
    // the text.
    const std::string_view bytes(string_data(s), as<StringObject>(s)->size - 1);
    if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
    return bytes;
}

}  // namespace vorpa::runtime::uv

using namespace vorpa::runtime;
using namespace vorpa::runtime::uv;

namespace {

vorpa_obj string_value(const std::string& text) {
    return mk_string_object(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

// none when the text holds a NUL or is not a valid dotted IPv4 address.
extern "C" vorpa_obj vorpa_lean_uv_pton_v4(vorpa_obj text) {
    const auto bytes = string_bytes_no_nul(text);
    const auto address = bytes ? parse_ipv4(*bytes) : std::nullopt;
    return address ? option_some(ipv4_to_value(address->data())) : option_none();
}

extern "C" vorpa_obj vorpa_lean_uv_pton_v6(vorpa_obj text) {
    const auto bytes = string_bytes_no_nul(text);
    const auto address = bytes ? parse_ipv6_scoped(*bytes) : std::nullopt;
    return address ? option_some(ipv6_to_value(address->data())) : option_none();
}

extern "C" vorpa_obj vorpa_lean_uv_ntop_v4(vorpa_obj address) {
    return string_value(format_ipv4(ipv4_from_value(address).data()));
}

// Reads the eight-group array back to bytes, then formats it as a new String.
extern "C" vorpa_obj vorpa_lean_uv_ntop_v6(vorpa_obj address) {
    return string_value(format_ipv6(ipv6_from_value(address).data()));
}
