// The machine's interface addresses: every address of an interface that is up and running,
// with the interface's name and hardware address, the netmask and whether it is a loopback.

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/io/io_result.h"
#include "runtime/uv/address.h"
#include "runtime/uv/outcome.h"
#include "runtime/values/array.h"
#include "runtime/values/string.h"

namespace vorpa::runtime::uv {
namespace {

// physical stays all zero unless a packet entry with the same interface name is found.
struct InterfaceAddress {
    std::string name;
    uint8_t physical[6] = {};
    bool internal = false;
    Endpoint address;
    Endpoint netmask;
};

// Dropping entries with no address lets the callers read ifa_addr->sa_family without a null check.
bool is_up_and_running(const ifaddrs& entry) {
    return (entry.ifa_flags & IFF_UP) != 0 && (entry.ifa_flags & IFF_RUNNING) != 0 &&
           entry.ifa_addr != nullptr;
}

Endpoint address_of(const sockaddr* address) {
    Endpoint endpoint;
    if (address == nullptr) return endpoint;
    sockaddr_storage storage{};
    // Only the sockaddr_in6 or sockaddr_in length is copied, chosen by family. A null address
    // gives a default Endpoint.
    const socklen_t length =
        address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    std::memcpy(&storage, address, length);
    endpoint_from_sockaddr(storage, length, endpoint);
    return endpoint;
}

// Errno, or 0 with the records in the system's order.
int interface_addresses(std::vector<InterfaceAddress>& out) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return errno;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (!is_up_and_running(*entry)) continue;
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        InterfaceAddress record;
        record.name = entry->ifa_name;
        record.internal = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        record.address = address_of(entry->ifa_addr);
        record.netmask = address_of(entry->ifa_netmask);
        // A netmask entry may carry no family of its own, so it takes the address's, and
        // ip_to_value encodes both as the same kind.
        record.netmask.ipv6 = record.address.ipv6;
        out.push_back(record);
    }
    // The hardware addresses come from the interfaces' packet entries.
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // This is a second pass because packet entries may stand anywhere in the list. Every
        // record with that interface name gets the entry's first six link bytes.
        if (!is_up_and_running(*entry) || entry->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        for (InterfaceAddress& record : out) {
            if (record.name == entry->ifa_name) std::memcpy(record.physical, link->sll_addr, 6);
        }
    }
    // The names were copied into std::string, so the records outlive the list.
    freeifaddrs(list);
    return 0;
}

}  // namespace
}  // namespace vorpa::runtime::uv

using namespace vorpa::runtime;
using namespace vorpa::runtime::uv;

// Records of (name, hardware address, address, netmask) with the loopback flag as a byte.
extern "C" vorpa_obj vorpa_lean_uv_interface_addresses(void) {
    std::vector<InterfaceAddress> records;
    const int error = interface_addresses(records);
    if (error != 0) return io_errno_result(error);
    std::vector<vorpa_obj> values;
    values.reserve(records.size());
    for (const InterfaceAddress& record : records) {
        // Tag 0 with four object fields and one scalar byte, which goes right after the fields at
        // offset 4 * sizeof(vorpa_obj).
        vorpa_obj value = counted_ctor(0, 4, 1);
        vorpa_ctor_set(value, 0,
                       mk_string_object_lossy(reinterpret_cast<const uint8_t*>(record.name.data()),
                                              record.name.size()));
        vorpa_ctor_set(value, 1, mac_to_value(record.physical));
        vorpa_ctor_set(value, 2, ip_to_value(record.address));
        vorpa_ctor_set(value, 3, ip_to_value(record.netmask));
        vorpa_ctor_set_uint8(value, 4 * sizeof(vorpa_obj), record.internal ? 1 : 0);
        values.push_back(value);
    }
    return io_result_ok(array_from_vector(std::move(values)));
}
