#pragma once

// The layouts of the runtime's object kinds behind the header of vorpa.h, and the
// thresholds of the reference-count regimes. Fields that follow a record (array elements,
// string bytes, scalar-array data) start right after it and are reached through the
// accessors below, so every offset comes from the types.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {

enum class ObjectTag : uint8_t {
    // 0 ... VORPA_MAX_CTOR_TAG are constructors.
    Promise = 244,
    Closure = 245,
    Array = 246,
    StructArray = 247,  // never built by this runtime
    ScalarArray = 248,
    String = 249,
    Bignum = 250,
    Thunk = 251,
    Task = 252,
    Ref = 253,
    External = 254,
    Unused = 255,
};

inline ObjectTag object_tag(vorpa_obj o) {
    return static_cast<ObjectTag>(o->tag);
}

// Reference-count regimes, as unsigned 32-bit counts: 1 ... 0x7FFFFFFF single-threaded,
// 0 persistent, 0xA0000001 ... 0xFFFFFFFF shared, 0x90000001 ... 0xA0000000 shared and
// saturated (never decremented), 0x80000000 ... 0x90000000 sticky.
inline constexpr uint32_t kRcSticky = 0x90000000u;
inline constexpr uint32_t kRcSharedReleasable = 0xA0000001u;  // lowest count a release changes
inline constexpr uint32_t kRcOverflowSticky = 0x80010000u;    // a single-threaded overflow
inline constexpr uint32_t kRcMarkSticky = 0x60000000u;        // marked shared as sticky from here

// An object with one of these counts is owned by one thread: ordinary counts and the ones
// that wrapped past the largest positive count. (rc - 1, as unsigned, is at most this.)
inline constexpr uint32_t kRcSingleThreadedSpan = kRcOverflowSticky - 1u;

inline bool is_single_threaded_count(int32_t rc) {
    return static_cast<uint32_t>(rc) - 1u <= kRcSingleThreadedSpan;
}

inline bool is_releasable_shared_count(int32_t rc) {
    return static_cast<uint32_t>(rc) >= kRcSharedReleasable;
}

// Writes a fresh header (count 1, cs_sz 0) in one store.
inline void init_header(vorpa_obj o, uint8_t tag, uint8_t other) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const uint64_t word = uint64_t{tag} << 56 | uint64_t{other} << 48 | 1u;
    std::memcpy(o, &word, sizeof(word));
#else
    *o = vorpa_object{1, 0, other, tag};
#endif
}

template <class Record>
Record* as(vorpa_obj o) {
    return reinterpret_cast<Record*>(o);
}

// Field access that other threads may race with (shared counts, marking) goes through these.
inline void store_rc(vorpa_obj o, int32_t rc) {
    VORPA_STORE_RELAXED_I32(&o->rc, rc);
}

// The shared decrement: a full-ordering read-modify-write, so the thread that reaches zero
// sees every write made through the other references.
inline int32_t shared_release(vorpa_obj o) {
    return __atomic_add_fetch(&o->rc, 1, __ATOMIC_SEQ_CST);
}

using ArrayObject = vorpa_array_object;

inline vorpa_obj* array_data(vorpa_obj o) {
    return reinterpret_cast<vorpa_obj*>(as<ArrayObject>(o) + 1);
}

// `other` of the header is the element size in bytes.
using ScalarArrayObject = vorpa_sarray_object;

inline uint8_t* scalar_array_data(vorpa_obj o) {
    return reinterpret_cast<uint8_t*>(as<ScalarArrayObject>(o) + 1);
}

using StringObject = vorpa_string_object;

inline char* string_data(vorpa_obj o) {
    return reinterpret_cast<char*>(as<StringObject>(o) + 1);
}

// A thunk is evaluated once `value` is set; `closure` is null once taken.
struct ThunkObject {
    vorpa_object header;
    vorpa_obj value;
    vorpa_obj closure;
};

struct RefObject {
    vorpa_object header;
    vorpa_obj value;  // may be null
};

struct PromiseObject {
    vorpa_object header;
    vorpa_obj task;
};

// Releasing and marking objects reach tasks through these three; the task manager, which sits
// above the object model, defines them.
// Stores `value` (consumed) as the task's value unless it already has one.
void resolve_task(vorpa_obj task, vorpa_obj value);
// Called when a task's count reaches zero.
void deactivate_task(vorpa_obj task);
// Waits for the task's value and returns it borrowed.
vorpa_obj task_get(vorpa_obj task);

using ObjectVisitor = void (*)(void* context, vorpa_obj value);

// The operations of one kind of native record wrapped in external objects. A class is
// identified by its address.
struct ExternalClass {
    // Releases the native record when its external object dies.
    void (*finalize)(void* data);
    // Calls visit(context, v) once for each Lean value v that the record holds.
    void (*foreach)(void* data, ObjectVisitor visit, void* context);
};

struct ExternalObject {
    vorpa_object header;
    const ExternalClass* cls;
    void* data;
};

}  // namespace vorpa::runtime
