/*
 * Keeps at most one tiny block per thread for the next buffer, and gives it back through a
 * thread-end hook; keep_or_free is the slow path of the header's free.
 */
#include "runtime/wire/buffer_blocks.h"

#include "runtime/core/thread_end.h"

namespace vorpa::wire::buffer_blocks {

#if VORPA_RUNTIME_SMALL_ALLOCATOR

__thread void* tls_kept __attribute__((tls_model("initial-exec"))) = nullptr;
__thread KeepState tls_keep_state __attribute__((tls_model("initial-exec"))) = kNotKeeping;

namespace {

// Armed by the thread's first kept block: gives the block back when the thread ends.
void give_back_kept(void*) {
    void* kept = tls_kept;
    tls_kept = nullptr;
    tls_keep_state = kThreadEnding;
    // Every kept block holds kTinyBufferBytes, whatever size it was asked for.
    if (kept != nullptr) runtime::free_block(kept, kTinyBufferBytes);
}

}  // namespace

void keep_or_free(void* block, size_t bytes) {
    // kNotKeeping means the hook is not armed yet, so this first tiny block arms it. After that
    // the inline free keeps blocks itself; after kThreadEnding every block goes to the allocator.
    if (bytes <= kTinyBufferBytes && tls_kept == nullptr && tls_keep_state == kNotKeeping) {
        static const runtime::ThreadEndHook end(give_back_kept);
        end.arm(block);
        tls_keep_state = kKeeping;
        tls_kept = block;
        return;
    }
    runtime::free_block(block, bytes);
}

#endif

}  // namespace vorpa::wire::buffer_blocks
