#include "runtime/core/small_allocator.h"

#include <cstdlib>
#include <mutex>

#include "runtime/core/panic.h"
#include "runtime/core/thread_end.h"

namespace vorpa::runtime::small_allocator {
namespace {

// Never given a block: every class of the empty heap allocates from it and finds nothing.
Page empty_page;
Heap empty_heap{&empty_page};

std::atomic<size_t> live_pages{0};

// Heaps and handed-over pages, shared by all threads; taken only on slow paths. Never
// destroyed, as threads may still free blocks while the process exits.
struct Shared {
    std::mutex lock;
    Heap* registry = nullptr;
    Heap* pool = nullptr;
    Page* orphans = nullptr;  // pages of ended threads that still hold live blocks
};

Shared& shared() {
    static Shared* const instance = new Shared;
    return *instance;
}

// Set after a remote free into a handed-over page.
std::atomic<bool> orphans_have_remote_frees{false};

// Intrusive doubly-linked lists of pages, through one pair of links.
template <Page* Page::*Prev, Page* Page::*Next>
void link(Page*& head, Page* page) {
    page->*Prev = nullptr;
    page->*Next = head;
    if (head != nullptr) head->*Prev = page;
    head = page;
}

template <Page* Page::*Prev, Page* Page::*Next>
void unlink(Page*& head, Page* page) {
    if (page->*Prev != nullptr) {
        page->*Prev->*Next = page->*Next;
    } else {
        head = page->*Next;
    }
    if (page->*Next != nullptr) page->*Next->*Prev = page->*Prev;
    page->*Prev = nullptr;
    page->*Next = nullptr;
}

constexpr auto link_all = link<&Page::all_prev, &Page::all_next>;
constexpr auto unlink_all = unlink<&Page::all_prev, &Page::all_next>;
constexpr auto link_class = link<&Page::class_prev, &Page::class_next>;
constexpr auto unlink_class = unlink<&Page::class_prev, &Page::class_next>;

void release_memory(Page* page) {
    page->~Page();
    std::free(page);
    live_pages.fetch_sub(1, std::memory_order_relaxed);
}

size_t block_count(const Page* page) {
    return (kPageBytes - kPageHeaderBytes) / kClassBytes[page->size_class];
}

// A full page's count stands at 1 until blocks come back to it: then every block not on its
// free list is in use.
void end_full(Page* page) {
    size_t on_list = 0;
    for (const FreeBlock* block = page->free; block != nullptr; block = block->next)
        ++on_list;
    page->used = static_cast<uint32_t>(block_count(page) - on_list);
    page->full = false;
}

// Moves the blocks other threads freed into the page onto its own list.
void take_remote_frees(Page* page) {
    FreeBlock* list = page->remote.exchange(nullptr, std::memory_order_seq_cst);
    if (list == nullptr) return;
    uint32_t count = 1;
    FreeBlock* last = list;
    while (last->next != nullptr) {
        last = last->next;
        ++count;
    }
    last->next = page->free;
    page->free = list;
    if (!page->full) page->used -= count;
}

bool is_current(const Heap* heap, const Page* page) {
    return heap->current[page->size_class] == page;
}

// A page of the heap whose blocks are all free, other than a current one, leaves the heap.
void release_page(Heap* heap, Page* page) {
    if (!page->full) unlink_class(heap->available[page->size_class], page);
    unlink_all(heap->pages, page);
    if (heap->spare == nullptr) {
        heap->spare = page;
    } else {
        release_memory(page);
    }
}

// After blocks came back into a page that is not current: a full page is available again,
// an empty one leaves.
void settle(Heap* heap, Page* page) {
    if (page->full && page->free != nullptr) {
        end_full(page);
        link_class(heap->available[page->size_class], page);
    }
    if (page->used == 0) release_page(heap, page);
}

void take_heap_remote_frees(Heap* heap) {
    for (Page* page = heap->pages; page != nullptr;) {
        Page* next = page->all_next;
        if (page->remote.load(std::memory_order_relaxed) != nullptr) {
            take_remote_frees(page);
            if (!is_current(heap, page)) settle(heap, page);
        }
        page = next;
    }
}

void take_orphan_remote_frees() {
    Shared& s = shared();
    std::lock_guard<std::mutex> guard(s.lock);
    orphans_have_remote_frees.store(false, std::memory_order_seq_cst);
    for (Page* page = s.orphans; page != nullptr;) {
        Page* next = page->all_next;
        take_remote_frees(page);
        if (page->used == 0) {
            unlink_all(s.orphans, page);
            release_memory(page);
        }
        page = next;
    }
}

// A page carved into blocks of `cls`, all free, owned by `heap`.
Page* make_page(Heap* heap, size_t cls) {
    void* memory = heap->spare;
    if (memory != nullptr) {
        heap->spare = nullptr;
        static_cast<Page*>(memory)->~Page();
    } else {
        memory = std::aligned_alloc(kPageBytes, kPageBytes);
        if (memory == nullptr) return nullptr;
        live_pages.fetch_add(1, std::memory_order_relaxed);
    }
    Page* page = new (memory) Page;
    page->size_class = static_cast<uint8_t>(cls);
    page->owner.store(heap, std::memory_order_relaxed);
    const size_t block_bytes = kClassBytes[cls];
    char* first = static_cast<char*>(memory) + kPageHeaderBytes;
    const size_t blocks = (kPageBytes - kPageHeaderBytes) / block_bytes;
    // In address order, so that a run of allocations walks memory forwards.
    FreeBlock* next = nullptr;
    for (size_t i = blocks; i-- > 0;) {
        auto* block = reinterpret_cast<FreeBlock*>(first + i * block_bytes);
        block->next = next;
        next = block;
    }
    page->free = next;
    link_all(heap->pages, page);
    return page;
}

// Every page of an ending thread is freed or handed over; the heap returns to the pool.
void end_heap(Heap* heap) {
    Shared& s = shared();
    for (Page* page = heap->pages; page != nullptr;) {
        Page* next = page->all_next;
        take_remote_frees(page);
        if (page->full) end_full(page);
        if (is_current(heap, page)) --page->used;
        unlink_all(heap->pages, page);
        if (page->used == 0) {
            release_memory(page);
        } else {
            page->owner.store(nullptr, std::memory_order_seq_cst);
            page->class_prev = page->class_next = nullptr;
            std::lock_guard<std::mutex> guard(s.lock);
            link_all(s.orphans, page);
        }
        page = next;
    }
    if (heap->spare != nullptr) {
        release_memory(heap->spare);
        heap->spare = nullptr;
    }
    // Remote frees that read this heap as the owner before the hand-over now look at the
    // handed-over list, which is then searched for them.
    heap->generation.fetch_add(1, std::memory_order_seq_cst);
    take_orphan_remote_frees();
    for (size_t cls = 0; cls < kClassCount; ++cls) {
        heap->current[cls] = &empty_page;
        heap->available[cls] = nullptr;
    }
    heap->remote_frees.store(false, std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(s.lock);
    heap->pool_next = s.pool;
    s.pool = heap;
}

void on_thread_exit(void* value) {
    auto* heap = static_cast<Heap*>(value);
    tls_heap = &empty_heap;
    end_heap(heap);
}

// The hook runs after the thread's C++ thread_local destructors and the other cleanups of
// its state, which may still free objects. A heap made again later arms it again.
void watch_thread_exit(Heap* heap) {
    static const ThreadEndHook end(on_thread_exit, ThreadEndHook::Order::allocator);
    end.arm(heap);
}

Heap* start_heap() {
    Shared& s = shared();
    Heap* heap;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        heap = s.pool;
        if (heap != nullptr) {
            s.pool = heap->pool_next;
            heap->pool_next = nullptr;
        } else {
            heap = new (std::nothrow) Heap(&empty_page);
            if (heap == nullptr) fatal_allocation_failure();
            heap->registry_next = s.registry;
            s.registry = heap;
        }
    }
    tls_heap = heap;
    watch_thread_exit(heap);
    return heap;
}

void* take_block(Page* page) {
    FreeBlock* block = page->free;
    page->free = block->next;
    ++page->used;
    return block;
}

}  // namespace

__thread Heap* tls_heap __attribute__((tls_model("initial-exec"))) = &empty_heap;

void* alloc_slow(size_t cls) {
    Heap* heap = tls_heap;
    if (heap == &empty_heap) heap = start_heap();
    Page* page = heap->current[cls];
    if (page != &empty_page) {
        take_remote_frees(page);
        if (page->free != nullptr) return take_block(page);
        // Out of blocks: the page waits for frees, off the class's lists.
        page->full = true;
        page->used = 1;
        heap->current[cls] = &empty_page;
    }
    if (heap->remote_frees.load(std::memory_order_relaxed) &&
        heap->remote_frees.exchange(false, std::memory_order_seq_cst)) {
        take_heap_remote_frees(heap);
    }
    if (orphans_have_remote_frees.load(std::memory_order_relaxed)) take_orphan_remote_frees();
    page = heap->available[cls];
    if (page != nullptr) {
        unlink_class(heap->available[cls], page);
    } else {
        page = make_page(heap, cls);
        if (page == nullptr) return nullptr;
    }
    ++page->used;
    heap->current[cls] = page;
    return take_block(page);
}

void free_into_full_or_emptied(Page* page) {
    settle(tls_heap, page);
}

void free_remote(Page* page, void* block) {
    // Read before the push: once pushed, the block may be taken back and the page freed.
    Heap* owner = page->owner.load(std::memory_order_seq_cst);
    const uint64_t generation =
        owner != nullptr ? owner->generation.load(std::memory_order_seq_cst) : 0;
    auto* freed = static_cast<FreeBlock*>(block);
    FreeBlock* head = page->remote.load(std::memory_order_relaxed);
    do {
        freed->next = head;
    } while (!page->remote.compare_exchange_weak(head, freed, std::memory_order_seq_cst,
                                                 std::memory_order_relaxed));
    if (owner != nullptr) {
        owner->remote_frees.store(true, std::memory_order_seq_cst);
        if (owner->generation.load(std::memory_order_seq_cst) == generation) return;
    }
    orphans_have_remote_frees.store(true, std::memory_order_seq_cst);
}

size_t live_page_count() {
    return live_pages.load(std::memory_order_relaxed);
}

}  // namespace vorpa::runtime::small_allocator
