#pragma once

// The allocator behind every object block and every separate block that an object owns:
// the C library's malloc, with a per-thread cache of small blocks in front of it. Freed small
// blocks go on free lists of the thread that frees them and are handed out again by that
// thread without a call to malloc; most Lean objects are small and die young on the thread
// that made them, so most allocations are a pop and most frees a push. Builds for sanitizers
// and valgrind leave the cache out (VORPA_RUNTIME_BLOCK_CACHE 0), so that every block is
// malloc's and every use after free is seen.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "runtime/thread_local_record.h"
#include "runtime/vorpa_api.h"

#ifndef VORPA_RUNTIME_BLOCK_CACHE
#define VORPA_RUNTIME_BLOCK_CACHE 1
#endif

namespace vorpa::runtime {

#if VORPA_RUNTIME_BLOCK_CACHE

inline constexpr size_t kBlockGranule = 8;
inline constexpr size_t kMaxCachedBlockBytes = 256;
inline constexpr size_t kBlockClasses = kMaxCachedBlockBytes / kBlockGranule + 1;
// Bytes a thread keeps per size class; frees beyond that go back to malloc.
inline constexpr size_t kKeptBytesPerClass = 32 * 1024;

struct FreeBlock {
    FreeBlock* next;
};

// Freed once the thread ends.
struct BlockCache {
    FreeBlock* heads[kBlockClasses] = {};
    uint32_t counts[kBlockClasses] = {};
    ~BlockCache();
};

// Every block of a class is allocated with the class's full size, so any of them serves
// any request of the class.
inline size_t block_class(size_t bytes) {
    return (bytes + kBlockGranule - 1) / kBlockGranule;
}

// The paths that reach malloc and free, out of line so that the cached paths stay small.
void* alloc_uncached_block(size_t bytes);
void free_uncached_block(void* block, size_t bytes);

inline void* alloc_block(size_t bytes) {
    if (VORPA_LIKELY(bytes <= kMaxCachedBlockBytes)) {
        BlockCache* cache = ThreadLocalRecord<BlockCache>::get_unless_destroyed();
        const size_t cls = block_class(bytes);
        if (VORPA_LIKELY(cache != nullptr)) {
            if (FreeBlock* block = cache->heads[cls]) {
                cache->heads[cls] = block->next;
                --cache->counts[cls];
                return block;
            }
        }
    }
    return alloc_uncached_block(bytes);
}

// `bytes` is the size the block was allocated with.
inline void free_block(void* block, size_t bytes) {
    if (VORPA_LIKELY(bytes <= kMaxCachedBlockBytes)) {
        BlockCache* cache = ThreadLocalRecord<BlockCache>::get_unless_destroyed();
        const size_t cls = block_class(bytes);
        if (VORPA_LIKELY(cache != nullptr) &&
            cache->counts[cls] * cls * kBlockGranule < kKeptBytesPerClass) {
            auto* freed = static_cast<FreeBlock*>(block);
            freed->next = cache->heads[cls];
            cache->heads[cls] = freed;
            ++cache->counts[cls];
            return;
        }
    }
    free_uncached_block(block, bytes);
}

#else

inline void* alloc_block(size_t bytes) {
    return std::malloc(bytes);
}

inline void free_block(void* block, size_t) {
    std::free(block);
}

#endif

}  // namespace vorpa::runtime
