#pragma once

#include <cstddef>

namespace vorpa::runtime {

// The allocator behind every object block and every separate block an object owns. The
// build picks one implementation (mimalloc, or the C library's malloc for sanitizers,
// valgrind and targets without mimalloc); both align blocks to at least 8 bytes.
void* alloc_block(size_t bytes);  // null when the allocation fails
void free_block(void* block);

}  // namespace vorpa::runtime
