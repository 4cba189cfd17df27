#pragma once

// The allocator behind every object block and every separate block that an object owns:
// small blocks from the per-thread pages of small_allocator.h, larger ones from the C
// library's malloc, a few of which each thread keeps for its next ones (large_blocks.h). The
// caller passes the size of the block it frees (objects keep it in their size prefix), which
// tells the two apart without touching the block. Builds for sanitizers and valgrind use
// malloc for every block (VORPA_RUNTIME_SMALL_ALLOCATOR 0), so that every use after free and
// every leak is seen.

#include <cstddef>
#include <cstdlib>

#include "runtime/core/vorpa_api.h"

#ifndef VORPA_RUNTIME_SMALL_ALLOCATOR
#define VORPA_RUNTIME_SMALL_ALLOCATOR 1
#endif

#if VORPA_RUNTIME_SMALL_ALLOCATOR
#include "runtime/core/large_blocks.h"
#include "runtime/core/small_allocator.h"
#endif

namespace vorpa::runtime {

#if VORPA_RUNTIME_SMALL_ALLOCATOR

inline void* alloc_block(size_t bytes) {
    if (VORPA_LIKELY(bytes <= small_allocator::kMaxSmallBlockBytes)) {
        return small_allocator::alloc(bytes);
    }
    return large_blocks::alloc(bytes);
}

// `bytes` is the size the block was allocated with.
inline void free_block(void* block, size_t bytes) {
    if (VORPA_LIKELY(bytes <= small_allocator::kMaxSmallBlockBytes)) {
        small_allocator::free(block);
        return;
    }
    large_blocks::free(block, bytes);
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
