#pragma once

// The blocks of vorpa_buffers. Most hold a call's small result, which the host frees before
// its next call: each thread keeps the last block of at most kTinyBufferBytes that a buffer
// freed on it held, and hands it to the next buffer that fits, which then takes nothing from
// the small allocator's lists. The block goes back to the allocator when the thread ends.
// Builds on plain malloc (sanitizers, valgrind) keep none, so that leak checks see every block.

#include <cstddef>
#include <cstdint>

#include "runtime/core/block_allocator.h"
#include "runtime/core/vorpa_api.h"

namespace vorpa::wire::buffer_blocks {

// The small allocator's least block: every buffer of up to this many bytes gets one.
inline constexpr size_t kTinyBufferBytes = 8;

#if VORPA_RUNTIME_SMALL_ALLOCATOR

// Whether the thread keeps a block: not before the first one (which arms the hook that
// frees it at the thread's end), nor once that hook ran.
enum KeepState : uint8_t { kNotKeeping, kKeeping, kThreadEnding };
extern __thread void* tls_kept __attribute__((tls_model("initial-exec")));
extern __thread KeepState tls_keep_state __attribute__((tls_model("initial-exec")));

// free() when the thread keeps no block yet or the block is not kept.
void keep_or_free(void* block, size_t bytes);

// The kept block, which holds kTinyBufferBytes whatever it was asked for, for a buffer of
// `bytes`; null when none is kept or the buffer needs more.
inline void* take_kept(size_t bytes) {
    void* kept = tls_kept;
    if (bytes > kTinyBufferBytes || kept == nullptr) return nullptr;
    tls_kept = nullptr;
    return kept;
}

// Null when the system has no memory left.
inline void* alloc(size_t bytes) {
    void* kept = take_kept(bytes);
    return kept != nullptr ? kept : runtime::alloc_block(bytes);
}

// `bytes` is the size the block was allocated with.
inline void free(void* block, size_t bytes) {
    if (VORPA_LIKELY(bytes <= kTinyBufferBytes && tls_kept == nullptr &&
                     tls_keep_state == kKeeping)) {
        tls_kept = block;
        return;
    }
    keep_or_free(block, bytes);
}

#else

inline void* take_kept(size_t) {
    return nullptr;
}

inline void* alloc(size_t bytes) {
    return runtime::alloc_block(bytes);
}

inline void free(void* block, size_t bytes) {
    runtime::free_block(block, bytes);
}

#endif

}  // namespace vorpa::wire::buffer_blocks
