#include "runtime/block_allocator.h"

namespace vorpa::runtime {

#if VORPA_RUNTIME_BLOCK_CACHE

void* alloc_uncached_block(size_t bytes) {
    // A small block gets its class's full size, so that it can serve the class once freed.
    return std::malloc(bytes <= kMaxCachedBlockBytes ? block_class(bytes) * kBlockGranule : bytes);
}

void free_uncached_block(void* block, size_t) {
    std::free(block);
}

BlockCache::~BlockCache() {
    for (FreeBlock* head : heads) {
        while (head != nullptr) {
            FreeBlock* next = head->next;
            std::free(head);
            head = next;
        }
    }
}

#endif

}  // namespace vorpa::runtime
