#pragma once

// The allocator of small blocks (up to kMaxSmallBlockBytes): each thread owns pages of
// kPageBytes, aligned to their size, each carved into blocks of one size class and holding
// an intrusive list of its free blocks. A block's page is its address rounded down, so a free
// needs no size class: the page knows it. The owner allocates and frees with plain loads and
// stores; another thread pushes the block onto the page's lock-free remote list, which the
// owner takes back when it runs out of blocks. A page whose blocks are all free goes back to
// the C library, except the one a class allocates from. When a thread ends, its pages that
// still hold live blocks are handed to a process-wide list, freed once their last block is.
//
// The only per-thread state the fast paths read is `tls_heap`, with the initial-exec TLS
// model: one load relative to the thread pointer, no __tls_get_addr call, even in the shared
// library (its 8 bytes fit the static TLS that glibc keeps for libraries loaded by dlopen).
// A thread's first access sees a static empty heap whose pages have no free blocks, so the
// fast paths need no check for a missing heap.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runtime/core/vorpa_api.h"

namespace vorpa::runtime::small_allocator {

inline constexpr size_t kPageBytes = 64 * 1024;
inline constexpr size_t kMaxSmallBlockBytes = 4096;
inline constexpr size_t kGranule = 8;
inline constexpr size_t kGranules = kMaxSmallBlockBytes / kGranule + 1;

// Size classes: 8-byte steps up to 256 bytes, then four steps per doubling up to 4096.
inline constexpr size_t kClassCount = 48;
inline constexpr uint16_t kClassBytes[kClassCount] = {
    8,   16,  24,  32,  40,  48,  56,  64,   72,   80,   88,   96,   104,  112,  120,  128,
    136, 144, 152, 160, 168, 176, 184, 192,  200,  208,  216,  224,  232,  240,  248,  256,
    320, 384, 448, 512, 640, 768, 896, 1024, 1280, 1536, 1792, 2048, 2560, 3072, 3584, 4096};

struct ClassTable {
    uint8_t of_granules[kGranules];
};

// The class of a size, by its count of 8-byte granules (rounded up).
constexpr ClassTable make_class_table() {
    ClassTable table{};
    size_t cls = 0;
    for (size_t granules = 0; granules < kGranules; ++granules) {
        while (kClassBytes[cls] < granules * kGranule)
            ++cls;
        table.of_granules[granules] = static_cast<uint8_t>(cls);
    }
    return table;
}
inline constexpr ClassTable kClassTable = make_class_table();

inline size_t size_class(size_t bytes) {
    return kClassTable.of_granules[(bytes + kGranule - 1) / kGranule];
}

struct FreeBlock {
    FreeBlock* next;
};

struct Heap;

// The header at the start of each page; its blocks follow it.
struct Page {
    // The owner's fields, read and written by the owning thread only (or, once the page is
    // handed over at thread exit, under the lock of the handed-over pages).
    FreeBlock* free = nullptr;
    // Blocks not on `free`, plus one while the page is the one its class allocates from, so
    // that freeing the last live block of that page takes the fast path. While the page is
    // full it stands at 1, so that the first free into it takes the slow path too, which
    // counts the blocks again.
    uint32_t used = 0;
    uint8_t size_class = 0;
    // Set when the page ran out of blocks and stopped being its class's current page; the
    // first free into it makes it available again.
    bool full = false;
    // Null once the owner has ended.
    std::atomic<Heap*> owner{nullptr};
    Page* class_prev = nullptr;  // the heap's pages with free blocks, per class
    Page* class_next = nullptr;
    Page* all_prev = nullptr;  // every page of the heap, or of the handed-over list
    Page* all_next = nullptr;
    // On its own cache line: other threads write it while the owner allocates.
    alignas(64) std::atomic<FreeBlock*> remote{nullptr};
};

inline constexpr size_t kPageHeaderBytes = 128;
static_assert(sizeof(Page) <= kPageHeaderBytes);

struct Heap {
    // The page each class allocates from; the static empty page while there is none.
    Page* current[kClassCount];
    // Pages with free blocks other than the current ones, per class.
    Page* available[kClassCount];
    Page* pages = nullptr;  // every page the heap owns
    Page* spare = nullptr;  // one emptied page kept for the next class that needs one
    // Set by other threads after they push onto the remote list of a page of this heap.
    std::atomic<bool> remote_frees{false};
    // Advanced when the owning thread hands its pages over; a remote free that sees it move
    // tells the handed-over list instead (heaps are reused, never freed, so it stays readable).
    std::atomic<uint64_t> generation{0};
    Heap* registry_next = nullptr;  // every heap ever made
    Heap* pool_next = nullptr;      // heaps of ended threads, ready for new ones

    constexpr explicit Heap(Page* empty) : current{}, available{} {
        for (Page*& page : current)
            page = empty;
    }
};

extern __thread Heap* tls_heap __attribute__((tls_model("initial-exec")));

inline Page* page_of(const void* block) {
    return reinterpret_cast<Page*>(reinterpret_cast<uintptr_t>(block) & ~(kPageBytes - 1));
}

// Out of line, so that the fast paths stay small. Null when the system has no memory left.
void* alloc_slow(size_t cls);
void free_into_full_or_emptied(Page* page);
void free_remote(Page* page, void* block);

// A block from the free list of the class's current page, or null when that list is empty.
inline void* alloc_if_at_hand(size_t bytes) {
    Page* page = tls_heap->current[size_class(bytes)];
    FreeBlock* block = page->free;
    if (VORPA_LIKELY(block != nullptr)) {
        page->free = block->next;
        // The next allocation writes the new head: a program that frees its oldest
        // objects leaves on the list blocks that have left the cache since.
        __builtin_prefetch(page->free, 1);
        ++page->used;
    }
    return block;
}

inline void* alloc(size_t bytes) {
    void* block = alloc_if_at_hand(bytes);
    return VORPA_LIKELY(block != nullptr) ? block : alloc_slow(size_class(bytes));
}

inline void free(void* block) {
    Page* page = page_of(block);
    if (VORPA_LIKELY(page->owner.load(std::memory_order_relaxed) == tls_heap)) {
        auto* freed = static_cast<FreeBlock*>(block);
        freed->next = page->free;
        page->free = freed;
        if (VORPA_UNLIKELY(--page->used == 0)) free_into_full_or_emptied(page);
        return;
    }
    free_remote(page, block);
}

// What the tests observe: the pages taken from the C library and not yet given back.
size_t live_page_count();

}  // namespace vorpa::runtime::small_allocator
