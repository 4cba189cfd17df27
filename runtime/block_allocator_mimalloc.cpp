/*
 * Object blocks and owned blocks are taken from and returned to mimalloc.
 */
#include <mimalloc.h>

#include "runtime/block_allocator.h"

namespace vorpa::runtime {

void* alloc_block(size_t bytes) {
    return mi_malloc(bytes);
}

void free_block(void* block) {
    mi_free(block);
}

}  // namespace vorpa::runtime
