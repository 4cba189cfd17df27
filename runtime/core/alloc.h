#pragma once

// Object allocation: every object is placed 8 bytes into its block, behind a u64 prefix that
// holds the object's size in bytes (header included, prefix excluded). Freeing an object
// frees the whole block; no other part of the runtime keeps an object's size.

#include <cstddef>
#include <cstdint>

#include "runtime/core/block_allocator.h"
#include "runtime/core/object.h"
#include "runtime/core/panic.h"
#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime {

using SizePrefix = uint64_t;

// The largest block, prefix included, that the runtime asks for: 2^63 - 8 on 64-bit targets.
inline constexpr size_t kMaxBlockBytes = static_cast<size_t>(PTRDIFF_MAX) - 7;

inline vorpa_obj place_object(void* block, size_t size) {
    *static_cast<SizePrefix*>(block) = size;
    return reinterpret_cast<vorpa_obj>(static_cast<char*>(block) + sizeof(SizePrefix));
}

// The slow paths, out of line and reached by tail calls, so that the fast paths keep nothing
// across a call: a block from malloc or from a page the thread has still to find.
vorpa_obj alloc_object_slow(size_t size);
vorpa_obj alloc_object_with_header_slow(size_t size, uint8_t tag, uint8_t other);

// The free block at hand for an object of `size` bytes, or null.
inline void* object_block_at_hand(size_t size) {
#if VORPA_RUNTIME_SMALL_ALLOCATOR
    if (VORPA_LIKELY(size <= small_allocator::kMaxSmallBlockBytes - sizeof(SizePrefix))) {
        return small_allocator::alloc_if_at_hand(size + sizeof(SizePrefix));
    }
#else
    (void)size;
#endif
    return nullptr;
}

// A block for an object of `size` bytes with its prefix set; the caller writes the header
// and the fields. Sizes beyond the limit and failed allocations are the out-of-memory panic.
inline vorpa_obj alloc_object(size_t size) {
    void* block = object_block_at_hand(size);
    if (VORPA_LIKELY(block != nullptr)) return place_object(block, size);
    return alloc_object_slow(size);
}

// As alloc_object, with the header of a fresh object (count 1).
inline vorpa_obj alloc_object_with_header(size_t size, uint8_t tag, uint8_t other) {
    void* block = object_block_at_hand(size);
    if (VORPA_LIKELY(block != nullptr)) {
        vorpa_obj o = place_object(block, size);
        init_header(o, tag, other);
        return o;
    }
    return alloc_object_with_header_slow(size, tag, other);
}

inline vorpa_obj alloc_tagged_object(size_t size, ObjectTag tag) {
    return alloc_object_with_header(size, static_cast<uint8_t>(tag), 0);
}

inline size_t object_byte_size(vorpa_obj o) {
    return static_cast<size_t>(*(reinterpret_cast<SizePrefix*>(o) - 1));
}

// Frees an object's block, whatever it holds.
inline void free_object_block(vorpa_obj o) {
    free_block(reinterpret_cast<SizePrefix*>(o) - 1, object_byte_size(o) + sizeof(SizePrefix));
}

// Drops a reference to an object that holds no other object, such as a boxed scalar: the
// last one frees its block at once, without the walk of what dies with it.
inline void release_leaf(vorpa_obj o) {
    if (vorpa_is_scalar(o)) return;
    if (vorpa_get_rc(o) == 1) {
        free_object_block(o);
        return;
    }
    vorpa_dec_ref(o);
}

// Size arithmetic of copies and growth: an overflow is the integer-overflow panic.
inline size_t checked_add(size_t a, size_t b) {
    size_t sum;
    if (__builtin_add_overflow(a, b, &sum)) panic_integer_overflow();
    return sum;
}

inline size_t checked_mul(size_t a, size_t b) {
    size_t product;
    if (__builtin_mul_overflow(a, b, &product)) panic_integer_overflow();
    return product;
}

// Size arithmetic of constructors from data already in memory: a size that cannot be
// represented saturates, and alloc_object reports it as out of memory.
inline size_t saturating_add(size_t a, size_t b) {
    size_t sum;
    return __builtin_add_overflow(a, b, &sum) ? SIZE_MAX : sum;
}

inline size_t saturating_mul(size_t a, size_t b) {
    size_t product;
    return __builtin_mul_overflow(a, b, &product) ? SIZE_MAX : product;
}

}  // namespace vorpa::runtime
