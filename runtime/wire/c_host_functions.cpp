#include "runtime/wire/c_host_functions.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "runtime/panic.h"

namespace vorpa::wire {
namespace {

struct CHostFunction {
    const TypeTable* types;
    HostSignature signature;
    vorpa_function f;
    void* ctx;
    vorpa_drop drop;
    uint64_t references;  // guarded by the registry's lock
};

// One map behind one lock; ids come from an atomic counter outside it, as handles do.
struct Registry {
    std::mutex lock;
    std::unordered_map<uint64_t, std::unique_ptr<CHostFunction>> functions;
    std::atomic<uint64_t> next_id{1};
};

Registry& registry() {
    static Registry* instance = new Registry();  // outlives every thread that calls it
    return *instance;
}

[[noreturn]] void not_registered(uint64_t id) {
    const std::string message = std::to_string(id) + " is not a live C host function";
    runtime::lean_internal_panic(message.c_str());
}

}  // namespace

uint64_t register_c_host_function(const TypeTable* types, HostSignature signature, vorpa_function f,
                                  void* ctx, vorpa_drop drop) {
    Registry& r = registry();
    auto function = std::make_unique<CHostFunction>(
        CHostFunction{types, std::move(signature), f, ctx, drop, 1});
    const uint64_t id = r.next_id.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(r.lock);
    r.functions.emplace(id, std::move(function));
    return id;
}

void retain_c_host_function(uint64_t id) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto found = r.functions.find(id);
    if (found == r.functions.end()) not_registered(id);
    ++found->second->references;
}

void release_c_host_function(uint64_t id) {
    Registry& r = registry();
    std::unique_ptr<CHostFunction> dead;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        auto found = r.functions.find(id);
        if (found == r.functions.end()) not_registered(id);
        if (--found->second->references != 0) return;
        dead = std::move(found->second);
        r.functions.erase(found);
    }
    // The drop may call back into the registry.
    if (dead->drop != nullptr) dead->drop(dead->ctx);
}

}  // namespace vorpa::wire
