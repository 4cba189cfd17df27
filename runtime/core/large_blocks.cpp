#include "runtime/core/large_blocks.h"

#include <cstdint>
#include <cstdlib>

#include "runtime/core/thread_end.h"

namespace vorpa::runtime::large_blocks {
namespace {

constexpr size_t kKeptMinBytes = 128 * 1024;  // the C library keeps smaller ones at hand
constexpr size_t kKeptMaxBytes = 16 * 1024 * 1024;
constexpr size_t kKeptCount = 2;

struct Kept {
    void* block;     // null for an empty place
    size_t bytes;    // what it was last allocated for: no more than it holds
    uint64_t freed;  // when, counted in frees, to give back the one kept longest
};

// Trivially destructible, so that frees made while the thread ends (after the hook below
// ran) still find it; they go to the C library then.
struct KeptBlocks {
    Kept places[kKeptCount];
    uint64_t frees;
    bool armed;   // the hook that gives back what the thread keeps
    bool closed;  // the hook ran
};

thread_local KeptBlocks kept_blocks{};

void give_back_kept(void*) {
    kept_blocks.closed = true;
    for (Kept& kept : kept_blocks.places) {
        void* block = kept.block;
        kept = Kept{};
        std::free(block);
    }
}

}  // namespace

void* alloc(size_t bytes) {
    if (bytes >= kKeptMinBytes && bytes <= kKeptMaxBytes) {
        // The smallest kept block that fits, unless it would leave a fifth of itself unused.
        Kept* best = nullptr;
        for (Kept& kept : kept_blocks.places) {
            if (kept.block != nullptr && kept.bytes >= bytes &&
                kept.bytes - bytes <= kept.bytes / 5 &&
                (best == nullptr || kept.bytes < best->bytes)) {
                best = &kept;
            }
        }
        if (best != nullptr) {
            void* block = best->block;
            *best = Kept{};
            return block;
        }
    }
    return std::malloc(bytes);
}

void free(void* block, size_t bytes) {
    if (bytes < kKeptMinBytes || bytes > kKeptMaxBytes || kept_blocks.closed) {
        std::free(block);
        return;
    }
    if (!kept_blocks.armed) {
        static const ThreadEndHook end(give_back_kept);
        end.arm(&kept_blocks);
        kept_blocks.armed = true;
    }
    // An empty place, else the one whose block was kept longest, which goes back.
    Kept* place = &kept_blocks.places[0];
    for (Kept& kept : kept_blocks.places) {
        if (kept.block == nullptr || kept.freed < place->freed) place = &kept;
        if (kept.block == nullptr) break;
    }
    std::free(place->block);
    *place = Kept{block, bytes, ++kept_blocks.frees};
}

}  // namespace vorpa::runtime::large_blocks
