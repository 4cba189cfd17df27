/*
 * Keeps the process-wide map from handle ids to Lean objects. Ids are drawn from an atomic counter
 * without the lock, and the mutex guards only the map. handle_object and take_handle do their
 * lookups under the lock. release_handle and clone_handle are built on them, so the release that
 * may run a finalizer happens only after the lock is dropped. The C entry points turn errors into
 * nothing done, or into 0.
 */
#include "runtime/wire/handle_table.h"

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

#include "runtime/core/fork_locks.h"

namespace vorpa::wire {
namespace {

struct HandleTable {
    std::atomic<uint64_t> next_id{1};
    std::mutex lock;
    std::unordered_map<uint64_t, vorpa_obj> objects;
};

HandleTable& table() {
    // Never destroyed: threads that outlive static destruction may still end handles.
    static HandleTable* const instance = [] {
        auto* made = new HandleTable;
        runtime::register_fork_lock(made->lock);
        return made;
    }();
    return *instance;
}

WireError not_live(uint64_t id) {
    return WireError{std::to_string(id) + " is not a live handle"};
}

}  // namespace

uint64_t register_handle(vorpa_obj object) {
    // The object is marked before it enters the map, so any thread that later gets it through
    // handle_object or take_handle finds it already shared.
    vorpa_mark_mt(object);
    HandleTable& handles = table();
    // Only uniqueness matters here, so a relaxed increment outside the lock is enough. The first
    // registration gets 1 and the next 2, which leaves 0 free as the failure value of
    // vorpa_handle_clone.
    const uint64_t id = handles.next_id.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(handles.lock);
    handles.objects.emplace(id, object);
    return id;
}

Result<vorpa_obj> handle_object(uint64_t id) {
    HandleTable& handles = table();
    std::lock_guard<std::mutex> guard(handles.lock);
    auto entry = handles.objects.find(id);
    if (entry == handles.objects.end()) return not_live(id);
    // The reference is added while the lock is still held, so a concurrent release_handle cannot
    // drop the table's reference and free the object between the find and the increment.
    vorpa_inc(entry->second);
    return entry->second;
}

Result<vorpa_obj> take_handle(uint64_t id) {
    HandleTable& handles = table();
    std::lock_guard<std::mutex> guard(handles.lock);
    auto entry = handles.objects.find(id);
    if (entry == handles.objects.end()) return not_live(id);
    // The table's reference moves to the caller as it is, with no increment or decrement.
    vorpa_obj object = entry->second;
    handles.objects.erase(entry);
    return object;
}

Result<void> release_handle(uint64_t id) {
    Result<vorpa_obj> object = take_handle(id);
    if (!object) return object.take_error();
    // After the unlock: a finalizer may call back into the table.
    vorpa_dec(*object);
    return {};
}

Result<uint64_t> clone_handle(uint64_t id) {
    Result<vorpa_obj> object = handle_object(id);
    if (!object) return object.take_error();
    // The reference added by handle_object becomes the new entry's, so the object holds one
    // reference per live handle.
    return register_handle(*object);
}

size_t live_handle_count() {
    HandleTable& handles = table();
    std::lock_guard<std::mutex> guard(handles.lock);
    return handles.objects.size();
}

}  // namespace vorpa::wire

extern "C" void vorpa_handle_release(uint64_t handle) {
    // Ids are never reused, so one that is not live names nothing: there is nothing to do.
    (void)vorpa::wire::release_handle(handle);
}

extern "C" uint64_t vorpa_handle_clone(uint64_t handle) {
    vorpa::wire::Result<uint64_t> id = vorpa::wire::clone_handle(handle);
    // 0 reports failure, because no live handle is ever 0.
    return id ? *id : 0;
}
