/*
 * Blocks come from the C library's malloc and return through free.
 */
#include <cstdlib>

#include "runtime/block_allocator.h"

namespace vorpa::runtime {

void* alloc_block(size_t bytes) {
    return std::malloc(bytes);
}

void free_block(void* block) {
    std::free(block);
}

}  // namespace vorpa::runtime
