#include "platform/arena.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace vorpa::platform {
// Chunks are kept in one list, newest first; the header keeps what follows it aligned.
struct alignas(std::max_align_t) Arena::Chunk {
    Chunk* previous;
    std::size_t size;  // bytes after the header
};

Arena::~Arena() {
    while (chunks_ != nullptr) {
        Chunk* const previous = chunks_->previous;
        ::operator delete(chunks_, sizeof(Chunk) + chunks_->size);
        chunks_ = previous;
    }
}

void Arena::adopt(Arena& other) {
    if (other.chunks_ == nullptr) {
        return;
    }
    // Behind this arena's current chunk, whose free tail stays in use.
    Chunk* oldest = other.chunks_;
    while (oldest->previous != nullptr) {
        oldest = oldest->previous;
    }
    if (chunks_ == nullptr) {
        chunks_ = other.chunks_;
    } else {
        oldest->previous = chunks_->previous;
        chunks_->previous = other.chunks_;
    }
    other.chunks_ = nullptr;
    other.next_ = 0;
    other.end_ = 0;
}

void* Arena::allocate_in_new_chunk(std::size_t size, std::size_t alignment) {
    if (alignment > alignof(std::max_align_t) || size > SIZE_MAX - sizeof(Chunk)) {
        throw std::bad_alloc();
    }
    // A request over a quarter of a chunk goes to a chunk of its own, behind the current
    // one, so that the current chunk's free tail is not thrown away for it.
    if (size > next_chunk_size_ / 4) {
        auto* chunk = static_cast<Chunk*>(::operator new(sizeof(Chunk) + size));
        chunk->size = size;
        if (chunks_ == nullptr) {
            chunk->previous = nullptr;
            chunks_ = chunk;
        } else {
            chunk->previous = chunks_->previous;
            chunks_->previous = chunk;
        }
        return chunk + 1;
    }
    auto* chunk = static_cast<Chunk*>(::operator new(sizeof(Chunk) + next_chunk_size_));
    chunk->previous = chunks_;
    chunk->size = next_chunk_size_;
    chunks_ = chunk;
    next_ = reinterpret_cast<std::uintptr_t>(chunk + 1) + size;
    end_ = reinterpret_cast<std::uintptr_t>(chunk + 1) + next_chunk_size_;
    next_chunk_size_ = std::min(next_chunk_size_ * 2, largest_chunk_);
    return chunk + 1;
}

}  // namespace vorpa::platform
