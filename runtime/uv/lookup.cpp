// Address and name lookups: each call returns a promise at once and runs the blocking
// getaddrinfo or getnameinfo on a thread of its own ("lean-dns"), which posts the native
// result to the event loop; the loop thread builds the Lean values and resolves the promise.

#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/panic.h"
#include "runtime/io/io_result.h"
#include "runtime/tasks/thread.h"
#include "runtime/uv/address.h"
#include "runtime/uv/outcome.h"
#include "runtime/uv/reactor.h"
#include "runtime/values/array.h"
#include "runtime/values/string.h"

namespace vorpa::runtime::uv {
namespace {

// Letters, digits and % + , - . / : = @ _ ~; the empty text passes.
bool is_lookup_text(std::string_view text) {
    for (const char c : text) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // Testing for NUL here is needed because strchr finds the string's terminator when asked
        // for '\0', and a NUL would then pass.
        if (!alnum && (c == '\0' || std::strchr("%+,-./:=@_~", c) == nullptr)) return false;
    }
    return true;
}

vorpa_obj string_value(const std::string& text) {
    return mk_string_object_lossy(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Made on the calling thread, owned by the lookup thread and deleted there once the result is
// posted. For family, 1 means IPv4, 2 means IPv6, and anything else means either.
struct AddressLookup {
    std::string host;
    std::string service;
    uint8_t family;
    vorpa_obj promise;  // the lookup's reference
};

struct NameLookup {
    Endpoint endpoint;
    vorpa_obj promise;  // the lookup's reference
};

// A lookup's outcome, turned into Lean values on the loop thread.
class LookupCompletion final : public Completion {
  public:
    LookupCompletion(vorpa_obj promise, int32_t code, std::vector<Endpoint> addresses)
        : promise_(promise), code_(code), addresses_(std::move(addresses)), is_name_(false) {}
    LookupCompletion(vorpa_obj promise, int32_t code, std::string host, std::string service)
        : promise_(promise),
          code_(code),
          host_(std::move(host)),
          service_(std::move(service)),
          is_name_(true) {}

    // Runs on the loop thread and builds an error outcome from code_, a (host, service) pair, or
    // an array of IP address values without ports. It then drops the lookup's promise reference
    // and releases the hold that start_lookup took.
    void complete() override {
        vorpa_obj outcome = nullptr;
        if (code_ != 0) {
            outcome = outcome_error(code_);
        } else if (is_name_) {
            vorpa_obj pair = counted_ctor(0, 2, 0);
            vorpa_ctor_set(pair, 0, string_value(host_));
            vorpa_ctor_set(pair, 1, string_value(service_));
            outcome = outcome_ok(pair);
        } else {
            std::vector<vorpa_obj> values;
            values.reserve(addresses_.size());
            for (const Endpoint& address : addresses_)
                values.push_back(ip_to_value(address));
            outcome = outcome_ok(array_from_vector(std::move(values)));
        }
        resolve_outcome(promise_, outcome);
        vorpa_dec(promise_);
        event_loop().release_hold();
    }

  private:
    vorpa_obj promise_;
    int32_t code_;
    std::vector<Endpoint> addresses_;
    std::string host_;
    std::string service_;
    bool is_name_;
};

void lookup_addresses(void* context) {
    auto* lookup = static_cast<AddressLookup*>(context);
    addrinfo hints{};
    // Only the family is set in the hints, so the system picks the socket types and flags.
    hints.ai_family = lookup->family == 1 ? AF_INET : lookup->family == 2 ? AF_INET6 : AF_UNSPEC;
    addrinfo* list = nullptr;
    const int result = getaddrinfo(lookup->host.c_str(), lookup->service.c_str(), &hints, &list);
    int32_t code = 0;
    std::vector<Endpoint> addresses;
    if (result != 0) {
        // errno goes along with the lookup error code.
        code = uv_code_from_lookup_error(result, errno);
    } else {
        for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
            sockaddr_storage storage{};
            // An entry whose address would not fit the storage, or that endpoint_from_sockaddr
            // rejects, is skipped.
            if (entry->ai_addrlen > sizeof(storage)) continue;
            std::memcpy(&storage, entry->ai_addr, entry->ai_addrlen);
            Endpoint address;
            if (endpoint_from_sockaddr(storage, entry->ai_addrlen, address)) {
                addresses.push_back(address);
            }
        }
        freeaddrinfo(list);
    }
    event_loop().post(
        std::make_unique<LookupCompletion>(lookup->promise, code, std::move(addresses)));
    // The promise reference now belongs to the posted completion, so only the record is freed.
    delete lookup;
}

void lookup_name(void* context) {
    auto* lookup = static_cast<NameLookup*>(context);
    sockaddr_storage storage;
    // The Endpoint's port goes to getnameinfo too, so the service is looked up from it.
    const socklen_t length = endpoint_to_sockaddr(lookup->endpoint, storage);
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    const int result = getnameinfo(reinterpret_cast<sockaddr*>(&storage), length, host,
                                   sizeof(host), service, sizeof(service), 0);
    // On failure both texts are empty and complete reports only the code.
    const int32_t code = result == 0 ? 0 : uv_code_from_lookup_error(result, errno);
    event_loop().post(std::make_unique<LookupCompletion>(
        lookup->promise, code, result == 0 ? std::string(host) : std::string(),
        result == 0 ? std::string(service) : std::string()));
    delete lookup;
}

// A shared promise with a second reference for the lookup thread, which starts at once.
vorpa_obj start_lookup(void (*body)(void*), void* context, vorpa_obj promise) {
    // The hold is taken under the loop's lock before the thread starts, so it always comes before
    // the release_hold in complete.
    Reactor& reactor = event_loop();
    {
        EventLoopGuard guard(reactor.lock());
        reactor.hold();
    }
    // When the thread cannot start, the program panics, and the hold and the lookup record are
    // never released.
    const int error = start_detached_thread(ThreadStart{"lean-dns", 0, body, context});
    if (error != 0) {
        const std::string text =
            std::string("cannot start a DNS lookup thread: ") + thread_error_text(error);
        lean_internal_panic(text.c_str());
    }
    return io_result_ok(promise);
}

}  // namespace
}  // namespace vorpa::runtime::uv

using namespace vorpa::runtime;
using namespace vorpa::runtime::uv;

extern "C" vorpa_obj vorpa_lean_uv_dns_get_info(vorpa_obj host, vorpa_obj service, uint8_t family) {
    const std::string host_text = copy_string_bytes(host);
    const std::string service_text = copy_string_bytes(service);
    // A NUL byte fails the test too, so the texts pass whole to the system.
    if (!is_lookup_text(host_text)) return io_result_invalid_argument("name is not ASCII");
    if (!is_lookup_text(service_text)) return io_result_invalid_argument("service is not ASCII");
    event_loop();
    vorpa_obj promise = new_shared_promise();
    // Two references: the one returned to the caller through io_result_ok, and the lookup's own,
    // which LookupCompletion::complete drops.
    vorpa_inc(promise);
    auto* lookup = new AddressLookup{host_text, service_text, family, promise};
    return start_lookup(lookup_addresses, lookup, promise);
}

extern "C" vorpa_obj vorpa_lean_uv_dns_get_name(vorpa_obj address) {
    // The socket address value supplies both the address and the port for getnameinfo.
    const Endpoint endpoint = endpoint_from_value(address);
    event_loop();
    vorpa_obj promise = new_shared_promise();
    vorpa_inc(promise);
    auto* lookup = new NameLookup{endpoint, promise};
    return start_lookup(lookup_name, lookup, promise);
}
