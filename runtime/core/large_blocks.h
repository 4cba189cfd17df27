#pragma once

// Blocks above the small allocator's sizes, from the C library's malloc. Each thread keeps
// the last two blocks of 128 KiB to 16 MiB that it freed and hands them out again for a
// request they fit with at most a fifth to spare. A program that passes megabyte values back
// and forth (a result decoded, pushed onto, encoded into the host's buffer on every call) then
// takes none of them from the C library, whose heap would otherwise be given back to the
// system and faulted in again page by page on every call. A thread holds at most 32 MiB this
// way, freed when it ends.

#include <cstddef>

namespace vorpa::runtime::large_blocks {

// Null when the system has no memory left.
void* alloc(size_t bytes);

// `bytes` is the size the block was allocated with.
void free(void* block, size_t bytes);

}  // namespace vorpa::runtime::large_blocks
