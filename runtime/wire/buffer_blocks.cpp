#include "runtime/wire/buffer_blocks.h"

namespace vorpa::wire::buffer_blocks {

#if VORPA_RUNTIME_SMALL_ALLOCATOR

__thread void* tls_kept __attribute__((tls_model("initial-exec"))) = nullptr;
__thread KeepState tls_keep_state __attribute__((tls_model("initial-exec"))) = kNotKeeping;

namespace {

// Made on the thread's first kept block; gives the block back when the thread ends.
struct Owner {
    bool registered = false;
    ~Owner() {
        tls_keep_state = kThreadEnding;
        if (tls_kept != nullptr) runtime::free_block(tls_kept, kTinyBufferBytes);
        tls_kept = nullptr;
    }
};
thread_local Owner owner;

}  // namespace

void keep_or_free(void* block, size_t bytes) {
    if (bytes <= kTinyBufferBytes && tls_kept == nullptr && tls_keep_state == kNotKeeping) {
        owner.registered = true;
        tls_keep_state = kKeeping;
        tls_kept = block;
        return;
    }
    runtime::free_block(block, bytes);
}

#endif

}  // namespace vorpa::wire::buffer_blocks
