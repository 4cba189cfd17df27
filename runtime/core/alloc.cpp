/*
 * Slow object allocation, reached when no block is at hand: the block allocator supplies it
 * directly.
 */
#include "runtime/core/alloc.h"

namespace vorpa::runtime {

vorpa_obj alloc_object_slow(size_t size) {
    // The check comes before the prefix is added, so a saturated size cannot wrap.
    if (VORPA_UNLIKELY(size > kMaxBlockBytes - sizeof(SizePrefix))) {
        lean_internal_panic_out_of_memory();
    }
    void* block = alloc_block(size + sizeof(SizePrefix));
    if (VORPA_UNLIKELY(block == nullptr)) lean_internal_panic_out_of_memory();
    return place_object(block, size);
}

vorpa_obj alloc_object_with_header_slow(size_t size, uint8_t tag, uint8_t other) {
    vorpa_obj o = alloc_object_slow(size);
    init_header(o, tag, other);
    return o;
}

}  // namespace vorpa::runtime
