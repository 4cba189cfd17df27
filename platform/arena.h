#pragma once

#include <cstddef>
#include <cstdint>

namespace vorpa::platform {

// Memory for many small objects that die together. An allocation bumps a pointer through
// chunks taken from operator new; nothing is given back before the arena itself goes. Chunks
// grow from 4 KiB to 1 MiB (or a smaller largest size), so a small arena stays small and a
// large one wastes at most the tail of its last chunk; a request too large for a chunk gets a
// chunk of its own.
class Arena {
  public:
    static constexpr std::size_t kLargestChunk = std::size_t{1} << 20;

    Arena() = default;
    // Chunks of at most `largest_chunk` bytes (4 KiB or more): for arenas that end up adopted
    // by another, whose unfilled last chunk stays as long as that one.
    explicit Arena(std::size_t largest_chunk) : largest_chunk_(largest_chunk) {}
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena();

    // `size` bytes aligned to `alignment` (a power of two, at most that of max_align_t). Inlined
    // always: a program's reader calls it for most of its nodes.
    [[gnu::always_inline]] void* allocate(std::size_t size, std::size_t alignment) {
        const std::uintptr_t start = (next_ + alignment - 1) & ~(alignment - 1);
        if (start <= end_ && size <= end_ - start && size != 0) {
            next_ = start + size;
            return reinterpret_cast<void*>(start);
        }
        return allocate_in_new_chunk(size, alignment);
    }

    template <class T>
    T* allocate(std::size_t count) {
        return static_cast<T*>(allocate(count * sizeof(T), alignof(T)));
    }

    // Takes over what `other` holds, which then holds nothing: what was read into an arena of
    // its own on another thread lives as long as this one.
    void adopt(Arena& other);

  private:
    struct Chunk;

    void* allocate_in_new_chunk(std::size_t size, std::size_t alignment);

    Chunk* chunks_ = nullptr;
    std::uintptr_t next_ = 0;
    std::uintptr_t end_ = 0;
    std::size_t next_chunk_size_ = std::size_t{4} << 10;
    std::size_t largest_chunk_ = kLargestChunk;
};

}  // namespace vorpa::platform
